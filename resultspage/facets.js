// The counts to narrow a result page by, in the order they are shown. No DOM
// here, so node's test runner checks it.
//
// Each group shows its largest entries first; the price ranges keep their
// own order, since all of them fit. An entry whose count is the whole total
// narrows nothing and is left out. A group longer than FACET_SHOWN shows its
// first FACET_SHOWN entries and says how many more there are, until the user
// asks for all of them.

export const FACET_SHOWN = 8;

function largestFirst(entries) {
  return entries
    .map((entry, at) => ({ entry, at }))
    .sort((a, b) => b.entry.count - a.entry.count || a.at - b.at)
    .map(({ entry }) => entry);
}

function priceLabel(r) {
  return r.to === null || r.to === undefined ? `${r.from} 元以上` : `${r.from}–${r.to} 元`;
}

// groups: [{ key, title, entries: [{ label, count, narrowing }], more }],
// more being the number of entries not shown. expanded: the keys of the
// groups the user opened whole.
export function facetGroups(counts, total, { narrowing = [], params = new Map(), expanded = new Set() } = {}) {
  const narrowed = (param) => narrowing.some((n) => n.param === param);
  const set = (param) => narrowed(param) || Boolean(params.get(param));
  const useful = (entry) => entry.count > 0 && entry.count < total;
  const groups = [];
  const add = (key, title, entries, ordered = true) => {
    const kept = entries.filter(useful);
    if (!kept.length) return;
    const all = ordered ? largestFirst(kept) : kept;
    const shown = expanded.has(key) ? all : all.slice(0, FACET_SHOWN);
    groups.push({ key, title, entries: shown, more: all.length - shown.length, total: all.length });
  };
  if (!set('cid')) {
    add('cid', '类目', (counts?.categories ?? []).map((c) => ({
      label: c.name, count: c.count, narrowing: { param: 'cid', value: c.cid, label: c.name } })));
  }
  if (!set('area')) {
    add('area', '地区', (counts?.places ?? []).map((p) => ({
      label: p.name, count: p.count, narrowing: { param: 'area', value: p.name, label: p.name } })));
  }
  add('services', '服务', (counts?.services ?? []).filter((f) => !set(f.code)).map((f) => ({
    label: f.name, count: f.count, narrowing: { param: f.code, value: 'true', label: f.name } })));
  if (!narrowed('price')) {
    add('price', '价格', (counts?.prices ?? []).map((r) => ({
      label: priceLabel(r), count: r.count, narrowing: { param: 'price', value: [r.from, r.to], label: priceLabel(r) } })),
    false);
  }
  return groups;
}
