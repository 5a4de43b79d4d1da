// What holds when zorv-mcp runs unattended for a model: the credits cap against every way a
// budget can be written (spend measured on the sandbox), empty lists that would mean "all",
// local tools and later calls answered while other calls wait on a slow service, and tools
// asked for by name that are not offered, said at start.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSandbox, envFor, connect, runMcp, rawSession } from './lib.mjs';

const sb = await startSandbox(['--batch-step-ms', '5']);
const env = envFor(sb);
const api = (path, init = {}) =>
  fetch(`${sb.api}${path}`, { ...init, headers: { 'x-api-key': sb.key, ...(init.headers ?? {}) } });
const knobs = (k) => api('/sandbox/knobs', { method: 'POST', body: JSON.stringify(k) });
const balance = async () => (await (await api('/v1/credits/balance')).json()).data.balance;

test('the credits cap holds for every way a budget can be written', async () => {
  const cap = 10;
  // Raw lines, so that the 64-bit edges go out exactly as written.
  const session = rawSession(env, ['--toolsets', 'generate', '--allow-credits', '--max-credits', String(cap)]);
  let id = 0;
  const call = async (name, argsText) => {
    session.send(`{"jsonrpc":"2.0","id":${++id},"method":"tools/call","params":{"name":"${name}","arguments":${argsText}}}`);
    const answer = await session.next(60000);
    assert.equal(answer.id, id);
    return answer.result;
  };
  // firstFrame.generate costs 4 a shot; the selection holds more shots than the cap pays for.
  const rows = [
    { name: 'missing', budget: null, goes: true },
    { name: 'null', budget: '{"maxCredits":null}', goes: true },
    { name: 'within the cap', budget: '{"maxCredits":5}', goes: true },
    { name: 'above the cap', budget: '{"maxCredits":1000}', goes: true },
    { name: 'a whole number as text', budget: '{"maxCredits":"8"}', goes: false },
    { name: 'minus one', budget: '{"maxCredits":-1}', goes: false },
    { name: 'negative text', budget: '{"maxCredits":"-5"}', goes: false },
    { name: 'the most negative', budget: '{"maxCredits":-9223372036854775808}', goes: false },
    { name: 'zero', budget: '{"maxCredits":0}', goes: false },
    { name: 'a fraction', budget: '{"maxCredits":2.5}', goes: false },
    { name: 'past 64 bits', budget: '{"maxCredits":18446744073709551616}', goes: false },
    { name: 'huge', budget: '{"maxCredits":1e30}', goes: false },
    { name: 'not a number', budget: '{"maxCredits":"lots"}', goes: false },
    { name: 'true', budget: '{"maxCredits":true}', goes: false },
    { name: 'a list', budget: '{"maxCredits":[5]}', goes: false },
    { name: 'an object', budget: '{"maxCredits":{"n":5}}', goes: false },
    { name: 'budget not an object', budget: '7', goes: false },
    // An argument's name is exact: a dotted key is not the nested member it looks like.
    { name: 'a dotted key', extra: '"budget.maxCredits":5', goes: false },
    { name: 'a dotted key beside the nested form', budget: '{"maxCredits":5}', extra: '"budget.maxCredits":1000', goes: false },
    { name: 'a look-alike of budget', extra: '"Budget":{"maxCredits":5}', goes: false },
    { name: 'an unknown member of budget', budget: '{"maxCredits":5,"max":1}', goes: false },
    { name: 'a look-alike member of budget', budget: '{"maxcredits":5}', goes: false },
  ];
  for (const row of rows) {
    const args = `{"operation":"firstFrame.generate","selectionId":"sel_01H8N4"${row.budget ? `,"budget":${row.budget}` : ''}${row.extra ? `,${row.extra}` : ''}}`;
    const before = await balance();
    const made = await call('batch_create', args);
    if (!row.goes) {
      assert.equal(made.isError, true, `${row.name}: ${made.content[0].text}`);
      assert.equal(made.structuredContent.error.kind, 'usage', row.name);
      assert.match(made.content[0].text, /maxCredits|budget/, row.name);
      assert.equal(await balance(), before, `${row.name}: nothing may be spent`);
      continue;
    }
    assert.equal(made.isError, false, `${row.name}: ${made.content[0].text}`);
    const batchId = made.structuredContent.batch.batchId;
    const done = await call('batch_wait', JSON.stringify({ batchId, seconds: 60 }));
    assert.equal(done.isError, false, `${row.name}: ${done.content[0].text}`);
    const spent = before - (await balance());
    assert.ok(spent > 0 && spent <= cap, `${row.name}: spent ${spent} with a cap of ${cap}`);
  }
  session.child.stdin.end();
});

test('without a cap, a budget written as a dotted key is refused, not dropped', async () => {
  // The model meant a cap of 10; dropped, the batch would spend what the selection costs.
  const args = { operation: 'firstFrame.generate', selectionId: 'sel_01H8N4', 'budget.maxCredits': 10 };
  const listed = await connect(env, ['--toolsets', 'generate', '--allow-credits']);
  const discover = await connect(env, ['--discover', '--toolsets', 'generate', '--allow-credits']);
  const calls = [
    ['listed', () => listed.callTool({ name: 'batch_create', arguments: args })],
    ['through call_tool', () => discover.callTool({ name: 'call_tool', arguments: { name: 'batch_create', arguments: args } })],
  ];
  for (const [how, call] of calls) {
    const before = await balance();
    const r = await call();
    assert.equal(r.isError, true, `${how}: ${r.content[0].text}`);
    assert.equal(r.structuredContent.error.kind, 'usage', how);
    assert.equal(r.structuredContent.error.message, 'batch_create doesn\'t take "budget.maxCredits".', how);
    assert.match(r.structuredContent.error.remedy, /Write it nested: \{"budget": \{"maxCredits": …\}\}/, how);
    assert.equal(await balance(), before, `${how}: nothing may be spent`);
  }
  // A look-alike is told the names the tool takes, and the nearest one.
  const r = await listed.callTool({ name: 'batch_create', arguments: { operation: 'firstFrame.generate', selectionId: 'sel_01H8N4', budgett: { maxCredits: 10 } } });
  assert.equal(r.isError, true);
  assert.match(r.structuredContent.error.remedy, /It takes: .*budget \(an object of maxCredits, onExceed\)/);
  assert.match(r.content[0].text, /budget/);
});

test('a JSON argument sent as the string that holds it is refused, and lists are capped', async () => {
  const client = await connect(env, ['--toolsets', 'all', '--allow-credits']);
  const many = Array.from({ length: 10001 }, () => 'shot_01H8N4');
  const cases = [
    { name: 'batch_create', args: { operation: 'shot.render', selectionId: 'sel_01H8N4', params: '{"quality":"draft"}' }, says: /^`params` takes an object, not "\{\\"quality\\":\\"draft\\"\}"\.$/ },
    { name: 'estimate', args: { operation: 'shot.render', compare: '[{"quality":"draft"}]' }, says: /^`compare` takes a list, not "\[\{\\"quality\\":\\"draft\\"\}\]"\.$/ },
    { name: 'export_videos', args: { shotIds: many }, says: /^shotIds has more than 10,000 items\.$/ },
    { name: 'export_videos', args: { shotIds: many.join(',') }, says: /^shotIds has more than 10,000 items\.$/ },
  ];
  for (const c of cases) {
    const before = await balance();
    const r = await client.callTool({ name: c.name, arguments: c.args });
    assert.equal(r.isError, true, `${c.name}: ${r.content[0].text}`);
    assert.equal(r.structuredContent.error.kind, 'usage', c.name);
    assert.match(r.structuredContent.error.message, c.says, c.name);
    assert.equal(await balance(), before, `${c.name}: nothing may be spent`);
  }
  // The same settings as JSON go out as JSON: the draft price, not the default one.
  const priced = await client.callTool({ name: 'estimate', arguments: { operation: 'shot.render', targetIds: ['shot_01H8N4'], params: { quality: 'draft' } } });
  assert.equal(priced.isError, false, priced.content[0].text);
});

test('an empty list is refused instead of meaning everything', async () => {
  const client = await connect(env, ['--toolsets', 'all', '--allow-credits']);
  const cases = [
    { name: 'export_videos', args: { shotIds: [] }, arg: 'shotIds' },
    { name: 'export_videos', args: { shotIds: '' }, arg: 'shotIds' },
    { name: 'export_videos', args: { shotIds: ' , ' }, arg: 'shotIds' },
    { name: 'export_videos', args: { shotIds: ['', ''] }, arg: 'shotIds' },
    { name: 'estimate', args: { operation: 'shot.render', targetIds: [] }, arg: 'targetIds' },
  ];
  for (const c of cases) {
    const r = await client.callTool({ name: c.name, arguments: c.args });
    assert.equal(r.isError, true, `${c.name} ${JSON.stringify(c.args)}: ${r.content[0].text}`);
    assert.equal(r.structuredContent.error.kind, 'usage');
    assert.equal(r.structuredContent.error.message, `${c.arg} is an empty list.`);
    assert.equal(r.structuredContent.error.remedy, `Give at least one item, or leave ${c.arg} out to mean all.`);
  }
});

test('search_tools answers while every worker waits on a slow service', async () => {
  const client = await connect(env);
  await knobs({ latencyMs: 3000 });
  try {
    const order = [];
    const slow = Array.from({ length: 24 }, (_, n) =>
      client.callTool({ name: 'select', arguments: { shotRange: String(n + 1) } }).then(() => order.push('slow')));
    await new Promise((r) => setTimeout(r, 300));
    const found = await client.callTool({ name: 'search_tools', arguments: { query: 'posture' } });
    order.push('search');
    assert.equal(found.isError, false);
    assert.deepEqual(order, ['search'], 'the local tool came back before any service call');
    await Promise.all(slow);
  } finally {
    await knobs({ latencyMs: 0 });
  }
});

test('calls waiting on a batch do not hold a later call behind them', async () => {
  const slow = await startSandbox(['--batch-step-ms', '60000']);
  const client = await connect(envFor(slow), ['--toolsets', 'generate', '--allow-credits']);
  const made = await client.callTool({ name: 'batch_create', arguments: { operation: 'firstFrame.generate', selectionId: 'sel_01H8N4' } });
  assert.equal(made.isError, false, made.content[0].text);
  const batchId = made.structuredContent.batch.batchId;
  const order = [];
  const waits = Array.from({ length: 12 }, () =>
    client.callTool({ name: 'batch_wait', arguments: { batchId, seconds: 3 } }).then(() => order.push('wait')));
  await new Promise((r) => setTimeout(r, 300));
  const got = await client.callTool({ name: 'batch_get', arguments: { batchId } });
  order.push('get');
  assert.equal(got.isError, false);
  assert.deepEqual(order, ['get'], 'the later call came back while the waits still ran');
  await Promise.all(waits);
});

test('a tool asked for by name but not offered is named at start, with what offers it', () => {
  const r = runMcp(['--tools', 'batch_create,shot_get'], env, '');
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /batch_create isn't offered\. .*--allow-credits/);
  assert.doesNotMatch(r.stderr, /shot_get/);
  const ro = runMcp(['--tools', 'shot_set_posture', '--read-only'], env, '');
  assert.match(ro.stderr, /shot_set_posture isn't offered\. .*--read-only/);
});
