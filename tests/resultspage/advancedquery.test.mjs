import { test } from 'node:test';
import assert from 'node:assert/strict';
import { advancedFields, advancedQuery } from '../../resultspage/advancedquery.js';

test('empty fields are left out; lists are comma-joined, each place once', () => {
  assert.equal(advancedQuery({}), '');
  assert.equal(
    advancedQuery({
      k: ' 连衣裙 ', nk: '旧 二手', phrase: '韩版 修身', seller: 'A&B', sp: '10', ep: '', minsales: '5',
      cid: ['16', '1512'], area: ['江苏,浙江', '浙江'], services: ['co', 'gu'], pic: true,
    }),
    'k=%E8%BF%9E%E8%A1%A3%E8%A3%99&phrase=%E9%9F%A9%E7%89%88%20%E4%BF%AE%E8%BA%AB&nk=%E6%97%A7%20%E4%BA%8C%E6%89%8B'
      + '&seller=A%26B&sp=10&minsales=5&cid=16%2C1512&area=%E6%B1%9F%E8%8B%8F%2C%E6%B5%99%E6%B1%9F&co=true&gu=true&pic=true',
  );
});

test('a query gives back the fields it was made of', () => {
  const fields = {
    k: 'a', phrase: 'b c', nk: 'd', seller: 'e+f', sp: '1', ep: '2', minsales: '3', s: 'price_asc', sc: '1heart',
    ec: '2crown', cid: ['16'], area: ['江苏', '浙江'], services: ['oi'], pic: false,
  };
  assert.deepEqual(advancedFields(advancedQuery(fields)), fields);
});
