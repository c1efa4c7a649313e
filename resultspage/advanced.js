// The advanced search: a form of its own above the same result page the
// program shows (cards, counts, paging). Each search is kept in the
// address's #part, so the browser's back, reload and bookmarks keep it.
import './app.js';
import { advancedFields, advancedQuery } from './advancedquery.js';
import { CATEGORIES, CREDITS, LOCATIONS, SERVICES, SORTS } from './vocabulary.js';

const form = document.getElementById('advanced');

function options(select, rows, chosen) {
  for (const row of rows) {
    const option = document.createElement('option');
    option.value = row.code;
    option.textContent = row.display.trim();
    if (row.code === chosen) option.selected = true;
    select.append(option);
  }
}

options(form.elements.s, SORTS, SORTS[0].code);
options(form.elements.sc, CREDITS, CREDITS[0].code);
options(form.elements.ec, CREDITS, CREDITS[CREDITS.length - 1].code);
options(form.elements.cid, CATEGORIES.slice(1));
// Every place once, in the list's order: group rows name places listed on their own too.
const places = [...new Set(LOCATIONS.slice(1).flatMap((row) => row.code.split(',')))];
options(form.elements.area, places.map((p) => ({ code: p, display: p })));
const services = document.getElementById('services');
for (const s of SERVICES) {
  const label = document.createElement('label');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.name = 'service';
  box.value = s.code;
  label.append(box, ` ${s.caption}`);
  services.append(label);
}

function fields() {
  const f = { services: [], pic: form.elements.pic.checked };
  for (const name of ['k', 'phrase', 'nk', 'seller', 'sp', 'ep', 'minsales', 's', 'sc', 'ec']) f[name] = form.elements[name].value;
  for (const name of ['cid', 'area']) f[name] = [...form.elements[name].selectedOptions].map((o) => o.value);
  for (const box of form.querySelectorAll('input[name=service]')) if (box.checked) f.services.push(box.value);
  return f;
}

function fill(f) {
  for (const name of ['k', 'phrase', 'nk', 'seller', 'sp', 'ep', 'minsales']) form.elements[name].value = f[name];
  for (const name of ['s', 'sc', 'ec']) if (f[name]) form.elements[name].value = f[name];
  for (const name of ['cid', 'area']) {
    for (const o of form.elements[name].options) o.selected = f[name].includes(o.value);
  }
  for (const box of form.querySelectorAll('input[name=service]')) box.checked = f.services.includes(box.value);
  form.elements.pic.checked = f.pic;
}

// One result page at a time: a new search replaces the last one.
let shown = -1;
function run(query) {
  if (shown >= 0) window.DelPage(shown);
  shown = window.SoItem(query, 1);
}

// The address's #part, decoded; a damaged one (not UTF-8, a stray "%") is no search.
function hashQuery() {
  try {
    return decodeURIComponent(location.hash.slice(1));
  } catch {
    return '';
  }
}

function fromAddress() {
  const query = hashQuery();
  if (!query) return;
  fill(advancedFields(query));
  run(query);
}

form.addEventListener('submit', (event) => {
  event.preventDefault();
  const query = advancedQuery(fields());
  // The same search again (a second click) runs again too.
  if (hashQuery() === query) run(query);
  else location.hash = encodeURIComponent(query);
});
form.addEventListener('reset', () => setTimeout(() => {
  form.elements.sc.value = CREDITS[0].code;
  form.elements.ec.value = CREDITS[CREDITS.length - 1].code;
}));
window.addEventListener('hashchange', fromAddress);
fromAddress();
form.elements.k.focus();
