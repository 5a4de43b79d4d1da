// Calls of every family against zorv-sandbox: finding, changing, a batch that may spend credits
// (offered only with --allow-credits, its budget held to --max-credits), waiting for it with
// progress, cancelling, and every kind of failure as an isError result with its kind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startSandbox, envFor, connect, allTools } from './lib.mjs';
import { CallToolResultSchema } from '@modelcontextprotocol/sdk/types.js';

const sb = await startSandbox(['--batch-step-ms', '300']);
const env = envFor(sb);
const knobs = (k) => fetch(`${sb.api}/sandbox/knobs`, { method: 'POST', headers: { 'x-api-key': sb.key }, body: JSON.stringify(k) });

test('select and change: the envelope as structured content, zorv-mcp\'s text beside it', async () => {
  const client = await connect(env, ['--toolsets', 'select,change']);
  const sel = await client.callTool({ name: 'select', arguments: { shotRange: '1-3' } });
  assert.equal(sel.isError, false);
  assert.equal(sel.structuredContent.data.ids.length, 3);
  assert.equal(sel.structuredContent.summary, '3 shots match.');
  assert.match(sel.content[0].text, /^ZORV said: "3 shots match\."\nselectionId: sel_\w+ .*\nids: shot_\w+, shot_\w+, shot_\w+$/m);
  assert.doesNotMatch(sel.content[0].text, /\x1b/);

  const id = sel.structuredContent.data.ids[0];
  const set = await client.callTool({ name: 'shot_set_posture', arguments: { shotId: id, characterId: 'char_jane', posture: 'seated' } });
  assert.equal(set.isError, false, set.content[0].text);
  const got = await client.callTool({ name: 'shot_get', arguments: { shotId: id } });
  assert.match(JSON.stringify(got.structuredContent), /seated/);

  // A JSON argument is JSON: a text starting with "@" is a text, never a file read from disk,
  // and a text is not the list wanted.
  const kf = await client.callTool({ name: 'shot_set_keyframes', arguments: { shotId: id, track: 'camera', op: 'add', keyframes: '@/etc/passwd' } });
  assert.equal(kf.isError, true, kf.content[0].text);
  assert.equal(kf.structuredContent.error.message, '`keyframes` takes a list, not "@/etc/passwd".');
  assert.equal(kf.structuredContent.error.argument, 'keyframes');
  assert.doesNotMatch(kf.content[0].text, /root:/);
});

test('text from ZORV reaches the readable block with its terminal controls shown as escapes', async () => {
  const client = await connect(env, ['--toolsets', 'select,upload']);
  const name = 'Jane\u001b]0;owned\u0007\u001b[2J\u009b1m';
  const made = await client.callTool({ name: 'character_create', arguments: { name } });
  assert.equal(made.isError, false, made.content[0].text);
  const text = made.content.map((c) => c.text ?? '').join('');
  // The service's sentence arrives quoted, with the escapes of a quoted text.
  assert.ok(text.includes('ZORV said: "Jane\\x1b]0;owned\\a\\x1b[2J\\u009b1m is in the movie'), text);
  assert.doesNotMatch(text, /[\u0000-\u0008\u000b-\u001f\u007f-\u009f]/);
  // The structured content is neutral too: the same controls shown as escapes.
  assert.equal(made.structuredContent.data.name, 'Jane\\x1b]0;owned\\x07\\x1b[2J\\u009b1m');
});

test('binding refusals teach as the command line does, in tool and argument names, as results', async () => {
  const client = await connect(env, ['--toolsets', 'select,change']);
  const cases = [
    { name: 'shot_get', args: { shotId: '12' }, wrong: '`shotId` takes a shot id, not "12".', argument: 'shotId', fix: '`select` with `shotRange`: "12", then `shot_get` with `shotId` from the call before' },
    { name: 'shot_get', args: { shotId: '50-55' }, wrong: '`shot_get` does one shot at a time, so "50-55" isn\'t something it takes.', argument: 'shotId' },
    { name: 'shot_get', args: { shotId: 'SHOT_01' }, wrong: '`shotId` takes a shot id, not "SHOT_01".', argument: 'shotId' },
    { name: 'shot_get', args: {}, wrong: '`shot_get` needs `shotId`, a shot id.', argument: 'shotId' },
    { name: 'shot_get', args: { shotId: ['shot_01H8N4'] }, wrong: '`shotId` takes an id, not a list.', argument: 'shotId' },
    { name: 'shot_list', args: { timeOfDay: 'noon' }, wrong: '`timeOfDay` doesn\'t take "noon".', argument: 'timeOfDay' },
    { name: 'shot_list', args: { limit: 'abc' }, wrong: '`limit` takes a whole number, not "abc".', argument: 'limit' },
    { name: 'shot_list', args: { limit: 1.5 }, wrong: '`limit` takes a whole number, not 1.5.', argument: 'limit' },
    { name: 'shot_list', args: { limit: { n: 1 } }, wrong: '`limit` takes a whole number, not an object.', argument: 'limit' },
    { name: 'shot_list', args: { expand: ['cast', 'crew'] }, wrong: '`expand` doesn\'t take "crew".', argument: 'expand' },
    { name: 'shot_list', args: { limt: 3 }, wrong: 'shot_list doesn\'t take "limt".', remedy: /^Did you mean limit\?/ },
    // The call that mends it is the caller's own, with what is missing named.
    { name: 'shot_set_posture', args: { shotId: 'shot_01H8N4', posture: 'seated' }, wrong: '`characterId` is required.', argument: 'characterId', fix: '`shot_set_posture` with `characterId`: …, `posture`: "seated", `shotId`: "shot_01H8N4"' },
  ];
  for (const c of cases) {
    const r = await client.callTool({ name: c.name, arguments: c.args });
    assert.equal(r.isError, true, JSON.stringify(c.args));
    assert.equal(r.structuredContent.error.message, c.wrong);
    assert.equal(r.structuredContent.error.kind, 'usage');
    assert.equal(r.structuredContent.error.exitCode, 2);
    if (c.remedy) assert.match(r.structuredContent.error.remedy, c.remedy);
    if (c.argument) assert.equal(r.structuredContent.error.argument, c.argument);
    if (c.fix) assert.equal(r.structuredContent.error.fix, c.fix);
    assert.ok(r.content[0].text.startsWith('✗ ' + c.wrong), r.content[0].text);
  }
});

test('service errors, an unreachable service and missing credits come back with their kind', async () => {
  const client = await connect(env);
  const missing = await client.callTool({ name: 'shot_get', arguments: { shotId: 'shot_nothere' } });
  assert.equal(missing.isError, true);
  assert.equal(missing.structuredContent.error.code, 'shot_not_found');
  assert.equal(missing.structuredContent.error.kind, 'refused');
  assert.ok(missing.structuredContent.error.remedy.length > 0);

  await knobs({ failNext: { status: 500, code: 'internal', count: 1 } });
  const broken = await client.callTool({ name: 'shot_list', arguments: {} });
  assert.equal(broken.structuredContent.error.kind, 'internal');

  const gone = await connect({ ...env, ZORV_API_URL: 'http://127.0.0.1:9' });
  const r = await gone.callTool({ name: 'shot_list', arguments: {} });
  assert.equal(r.isError, true);
  assert.equal(r.structuredContent.error.kind, 'unreachable');
  assert.equal(r.structuredContent.error.exitCode, 8);

  const poor = await startSandbox(['--credits', '1']);
  const p = await connect(envFor(poor), ['--toolsets', 'generate', '--allow-credits']);
  const short = await p.callTool({ name: 'audit_continuity', arguments: { targetIds: ['shot_01H8N4'] } });
  assert.equal(short.structuredContent.error.code, 'insufficient_credits');
  assert.equal(short.structuredContent.error.kind, 'credits');
  assert.equal(short.structuredContent.error.message, 'That needs 2 credits and you have 1.');
});

test('a batch returns at once; batch_wait follows it with progress to its end', async () => {
  const client = await connect(env, ['--toolsets', 'generate', '--allow-credits']);
  const made = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4', params: { failCount: 2 } } });
  assert.equal(made.isError, false, made.content[0].text);
  const batchId = made.structuredContent.batch.batchId;
  assert.match(batchId, /^batch_/);
  assert.notEqual(made.structuredContent.data.state, 'completed');

  const progress = [];
  const done = await client.callTool({ name: 'batch_wait', arguments: { batchId, seconds: 60 } }, CallToolResultSchema,
    { onprogress: (p) => progress.push(p), resetTimeoutOnProgress: true });
  assert.equal(done.isError, false, done.content[0].text);
  assert.equal(done.structuredContent.data.state, 'completed_with_failures');
  assert.match(done.content[0].text, /2 didn't make it\. To run just those again, once the user agrees to what they cost: batch_retry with batchId: "batch_\w+" and only: "failed"\./);
  assert.doesNotMatch(done.content[0].text, /batch_wait/, 'a batch that ended needs no more waiting');
  assert.ok(progress.length >= 2, `${progress.length} progress notices`);
  for (let i = 1; i < progress.length; i++) assert.ok(progress[i].progress > progress[i - 1].progress);

  // A budget that ends before the batch: the current state, not an error.
  const slow = await client.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4', params: {} } });
  const partial = await client.callTool({ name: 'batch_wait', arguments: { batchId: slow.structuredContent.batch.batchId, seconds: 1 } });
  assert.equal(partial.isError, false);
  assert.match(partial.content[0].text, /^Still \w+ after 1 s\./);
  assert.match(partial.content[0].text, new RegExp(`Next: batch_wait with batchId: "${slow.structuredContent.batch.batchId}"`));
});

test('spending needs --allow-credits, and --max-credits holds the budget to the cap', async () => {
  const plain = await connect(env, ['--toolsets', 'generate']);
  await assert.rejects(plain.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4' } }), /Unknown tool/);

  const capped = await connect(env, ['--toolsets', 'generate', '--allow-credits', '--max-credits', '50']);
  const cases = [
    { extra: {}, cap: 50 },
    { extra: { budget: { maxCredits: 1000 } }, cap: 50 },
    { extra: { budget: { maxCredits: 25, onExceed: 'stop' } }, cap: 25 },
  ];
  for (const c of cases) {
    const r = await capped.callTool({ name: 'batch_create', arguments: { operation: 'shot.render', selectionId: 'sel_01H8N4', ...c.extra } });
    assert.equal(r.isError, false, r.content[0].text);
    const warning = r.structuredContent.warnings.find((w) => w.code === 'budget_reached');
    assert.match(warning.message, new RegExp(`^The cap of ${c.cap} credits`), JSON.stringify(c.extra));
  }
});

test('a cancelled call stops and gets no answer; the server goes on', async () => {
  const client = await connect(env);
  await knobs({ latencyMs: 3000 });
  try {
    const ctl = new AbortController();
    const pending = client.callTool({ name: 'shot_list', arguments: {} }, CallToolResultSchema, { signal: ctl.signal });
    setTimeout(() => ctl.abort('changed my mind'), 200);
    await assert.rejects(pending, /abort|changed my mind/i);
  } finally {
    await knobs({ latencyMs: 0 });
  }
  const after = await client.callTool({ name: 'select', arguments: { shotRange: '1' } });
  assert.equal(after.isError, false);
});

test('calls run side by side', async () => {
  const client = await connect(env);
  await knobs({ latencyMs: 1500 });
  try {
    const started = Date.now();
    const all = await Promise.all([1, 2, 3, 4].map((n) => client.callTool({ name: 'select', arguments: { shotRange: String(n) } })));
    assert.ok(all.every((r) => r.isError === false));
    // One after the other they would take 6 s.
    assert.ok(Date.now() - started < 4500, `took ${Date.now() - started} ms`);
  } finally {
    await knobs({ latencyMs: 0 });
  }
});
