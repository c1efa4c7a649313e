// The advanced search's form as a search API query, and back. No DOM here,
// so node's test runner checks it. Empty fields are left out, so the
// service's defaults apply; the values are checked by the service.
import { parseQuery } from './format.js';
import { SERVICES } from './vocabulary.js';

const TEXT_FIELDS = ['k', 'phrase', 'nk', 'seller', 'sp', 'ep', 'minsales', 's', 'sc', 'ec'];
const LIST_FIELDS = ['cid', 'area'];

// fields: { k, phrase, nk, seller, sp, ep, minsales, s, sc, ec: strings;
// cid, area: arrays of codes; services: array of service codes; pic: boolean }.
export function advancedQuery(fields) {
  const parts = [];
  const add = (name, value) => parts.push(`${name}=${encodeURIComponent(value)}`);
  for (const name of TEXT_FIELDS) {
    const value = String(fields[name] ?? '').trim();
    if (value) add(name, value);
  }
  for (const name of LIST_FIELDS) {
    // Group rows of the location list name several places: each once.
    const values = [...new Set((fields[name] ?? []).flatMap((v) => String(v).split(',')).filter(Boolean))];
    if (values.length) add(name, values.join(','));
  }
  for (const s of SERVICES) {
    if ((fields.services ?? []).includes(s.code)) add(s.code, 'true');
  }
  if (fields.pic) add('pic', 'true');
  return parts.join('&');
}

// The form's fields of a query advancedQuery made (the address's #part).
export function advancedFields(query) {
  const params = parseQuery(query);
  const fields = { services: [], pic: params.get('pic') === 'true' };
  for (const name of TEXT_FIELDS) fields[name] = params.get(name) ?? '';
  for (const name of LIST_FIELDS) fields[name] = (params.get(name) ?? '').split(',').filter(Boolean);
  for (const s of SERVICES) {
    if (params.get(s.code) === 'true') fields.services.push(s.code);
  }
  return fields;
}
