import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FACET_SHOWN, facetGroups } from '../../resultspage/facets.js';

const category = (cid, count) => ({ cid: String(cid), name: `c${cid}`, count });
const service = (code, count) => ({ code, name: code, count });
const price = (from, to, count) => ({ from, to, count });
const shown = (groups, key) => groups.find((g) => g.key === key)?.entries.map((e) => e.label) ?? null;

const manyPlaces = Array.from({ length: FACET_SHOWN + 3 }, (_, i) => ({ name: `p${i}`, count: 10 + i }));

// Each row: the counts, the total, the options, and what each group shows
// (null: the group is left out) with how many entries it holds back.
const cases = [
  {
    name: 'services come largest first, whatever their fixed order',
    counts: { services: [service('co', 5), service('gu', 937), service('mall', 40)] }, total: 1000,
    want: { services: ['gu', 'mall', 'co'] },
  },
  {
    name: 'an entry holding every match narrows nothing and is left out',
    counts: { categories: [category(1, 31)], places: [{ name: '北京', count: 31 }, { name: '上海', count: 0 }] }, total: 31,
    want: { cid: null, area: null },
  },
  {
    name: 'ties keep the order the service gave',
    counts: { categories: [category(3, 4), category(1, 9), category(2, 4)] }, total: 30,
    want: { cid: ['c1', 'c3', 'c2'] },
  },
  {
    name: 'price ranges keep their own order, the largest ones included',
    counts: { prices: [price(0, 10, 3), price(1000, 5000, 211), price(5000, null, 197)] }, total: 500,
    want: { price: ['0–10 元', '1000–5000 元', '5000 元以上'] },
  },
  {
    name: 'a long group holds the smallest back and says how many',
    counts: { places: manyPlaces }, total: 10000,
    want: { area: manyPlaces.slice().reverse().slice(0, FACET_SHOWN).map((p) => p.name) }, more: { area: 3 },
  },
  {
    name: 'an opened group shows every entry',
    counts: { places: manyPlaces }, total: 10000, options: { expanded: new Set(['area']) },
    want: { area: manyPlaces.slice().reverse().map((p) => p.name) }, more: { area: 0 },
  },
  {
    name: 'a kind the search or a narrowing already fixes is not offered',
    counts: { categories: [category(1, 2)], places: [{ name: '北京', count: 2 }], services: [service('co', 2), service('gu', 1)],
      prices: [price(0, 10, 1)] }, total: 5,
    options: { params: new Map([['cid', '1'], ['co', 'true']]), narrowing: [{ param: 'area' }, { param: 'price' }] },
    want: { cid: null, area: null, services: ['gu'], price: null },
  },
];

for (const c of cases) {
  test(c.name, () => {
    const groups = facetGroups(c.counts, c.total, c.options);
    for (const [key, labels] of Object.entries(c.want)) assert.deepEqual(shown(groups, key), labels, key);
    for (const [key, more] of Object.entries(c.more ?? {})) assert.equal(groups.find((g) => g.key === key).more, more);
  });
}
