// Discover mode: two tools listed, search_tools and call_tool, in a small listing that never
// changes; call_tool reaches exactly what the other flags allow, under the same gates (the
// credits cap, read-only, the roots, the toolsets); search_tools ranks the tools by a
// director's words and gives each match's arguments, and one tool's whole schema by name.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startSandbox, envFor, connect, allTools, scratch } from './lib.mjs';

const sb = await startSandbox(['--batch-step-ms', '5']);
const env = envFor(sb);
const call = (client, name, args) => client.callTool({ name: 'call_tool', arguments: { name, arguments: args } });

test('two tools in at most 6,000 characters, whatever the toolsets; the list never changes', async () => {
  for (const args of [['--discover'], ['--discover', '--toolsets', 'all', '--allow-credits', '--upload-root', scratch()]]) {
    const client = await connect(env, args);
    const tools = await allTools(client);
    assert.deepEqual(tools.map((t) => t.name), ['search_tools', 'call_tool']);
    const size = JSON.stringify(tools).length;
    assert.ok(size <= 6000, `${args.join(' ')}: ${size} characters`);
    await call(client, 'select', { shotRange: '1-3' });
    assert.deepEqual(await allTools(client), tools, 'calls do not change the list');
  }
});

test('search_tools gives each match its arguments, by name its whole schema; call_tool runs it', async () => {
  const client = await connect(env, ['--discover', '--toolsets', 'select,change']);
  const found = await client.callTool({ name: 'search_tools', arguments: { query: 'posture' } });
  const hit = found.structuredContent.tools.find((t) => t.name === 'shot_set_posture');
  assert.equal(hit.listed, true);
  assert.deepEqual([...hit.required].sort(), ['characterId', 'posture', 'shotId']);
  assert.equal(hit.arguments.alreadyInFrame, 'boolean');
  assert.match(found.content[0].text, /shot_set_posture \(change\): [^\n]*\n\s+arguments: shotId\*: string, [^\n]*posture\*: string/);
  // Asked by name: the whole input schema, as compact JSON.
  const one = await client.callTool({ name: 'search_tools', arguments: { name: 'shot_set_posture' } });
  assert.ok(!one.content[0].text.includes('\n'), one.content[0].text);
  assert.deepEqual(JSON.parse(one.content[0].text).inputSchema.required.sort(), ['characterId', 'posture', 'shotId']);

  const got = await call(client, 'shot_get', { shotId: 'shot_01H8N4' });
  assert.equal(got.isError, false, got.content[0].text);
  const set = await call(client, 'shot_set_posture', { shotId: 'shot_01H8N4', characterId: 'char_jane', posture: 'seated' });
  assert.equal(set.isError, false, set.content[0].text);
  // Its own refusals come back as they would from the tool itself.
  const bad = await call(client, 'shot_get', { shotId: '42' });
  assert.equal(bad.isError, true);
  assert.equal(bad.structuredContent.error.kind, 'usage');
});

test('a director\'s words find the tool, in under 2,000 characters whatever is asked', async () => {
  const client = await connect(env, ['--discover', '--toolsets', 'all', '--allow-credits']);
  const search = (args) => client.callTool({ name: 'search_tools', arguments: args });
  const cases = [
    { query: 'find shots', want: ['select'], within: 1 },
    { query: 'wait', want: ['batch_wait'], within: 1 },
    { query: 'batch', want: ['batch_wait'], within: 4 },
    { query: 'undo', want: ['change_revert', 'batch_revert'], within: 3 },
    { query: 'render', want: ['batch_create'], within: 3 },
    { query: 'scene', want: ['scene_list'], within: 1 },
    { toolset: 'generate', query: 'wait', want: ['batch_wait'], within: 1 },
  ];
  for (const c of cases) {
    const { want, within, ...args } = c;
    const r = await search(args);
    assert.equal(r.isError, false, r.content[0].text);
    const names = r.structuredContent.tools.map((t) => t.name);
    for (const w of want) {
      const at = names.indexOf(w);
      assert.ok(at >= 0 && at < within, `${JSON.stringify(args)}: ${w} at ${at} in ${names}`);
    }
  }
  const sizes = [{}, { query: '' }, { query: 'render' }, { query: 'scene' }, { query: 'shot '.repeat(2000) },
    { query: 'find every night shot in scene three where Alex is seated, render them as drafts, wait, export and undo' },
    { toolset: 'change' }, { name: 'no_such_tool' }];
  for (const args of sizes) {
    const r = await search(args);
    assert.equal(r.isError, false, r.content[0].text);
    const text = r.content.map((b) => b.text).join('');
    assert.ok(text.length <= 2000, `${JSON.stringify(args).slice(0, 60)}: ${text.length} characters`);
    assert.ok(JSON.stringify(r.structuredContent).length <= 2000, JSON.stringify(args).slice(0, 60));
  }
  const refused = await search({ toolset: 'bogus' });
  assert.equal(refused.isError, true);
  assert.equal(refused.structuredContent.error.kind, 'usage');
});

test('call_tool promises what the tools it reaches do', async () => {
  const cases = [
    { args: ['--discover', '--toolsets', 'all', '--read-only'], readOnlyHint: true, destructiveHint: false },
    { args: ['--discover'], readOnlyHint: true, destructiveHint: false },
    { args: ['--discover', '--toolsets', 'all', '--allow-credits'], readOnlyHint: false, destructiveHint: true },
  ];
  for (const c of cases) {
    const tools = await allTools(await connect(env, c.args));
    const hints = tools.find((t) => t.name === 'call_tool').annotations;
    assert.equal(hints.readOnlyHint, c.readOnlyHint, c.args.join(' '));
    assert.equal(hints.destructiveHint, c.destructiveHint, c.args.join(' '));
  }
});

test('call_tool is held by the same gates as a listed tool', async () => {
  const root = scratch();
  mkdirSync(join(root, 'up'));
  writeFileSync(join(root, 'up', 'ref.png'), 'not really a png');
  const cases = [
    // toolsets: a family that was not chosen is out of reach, and says how to offer it
    { args: ['--discover'], name: 'shot_set_posture', call: { shotId: 'shot_01H8N4', characterId: 'char_jane', posture: 'seated' }, refused: /--toolsets change/ },
    // read-only: nothing that changes anything
    { args: ['--discover', '--toolsets', 'all', '--read-only'], name: 'shot_delete', call: { shotId: 'shot_01H8N4', confirm: true }, refused: /--read-only/ },
    // credits: spending needs --allow-credits
    { args: ['--discover', '--toolsets', 'all'], name: 'batch_create', call: { operation: 'shot.render', selectionId: 'sel_01H8N4' }, refused: /--allow-credits/ },
    // roots: no upload root, no upload
    { args: ['--discover', '--toolsets', 'all'], name: 'asset_upload', call: { path: 'ref.png' }, refused: /upload root/ },
    // what is not a tool at all
    { args: ['--discover'], name: 'rm_rf', call: {}, refused: /no tool named rm_rf/ },
    { args: ['--discover'], name: 'call_tool', call: { name: 'select' }, refused: /no tool named call_tool/ },
  ];
  for (const c of cases) {
    const client = await connect(env, c.args);
    const r = await call(client, c.name, c.call);
    assert.equal(r.isError, true, `${c.name}: ${r.content[0].text}`);
    assert.equal(r.structuredContent.error.kind, 'usage', c.name);
    assert.match(r.content[0].text + JSON.stringify(r.structuredContent), c.refused, c.name);
  }
  // The download root: a folder outside it is refused through call_tool as it is directly.
  const downloads = scratch();
  const client = await connect(env, ['--discover', '--toolsets', 'download', '--download-root', downloads]);
  const out = await call(client, 'export_videos', { shotIds: ['shot_01H8N4'], out: '../outside' });
  assert.equal(out.isError, true, out.content[0].text);
  assert.ok(!existsSync(join(downloads, '..', 'outside')));
  assert.deepEqual(readdirSync(downloads), []);
});

test('the credits cap holds through call_tool', async () => {
  const client = await connect(env, ['--discover', '--toolsets', 'generate', '--allow-credits', '--max-credits', '50']);
  const r = await call(client, 'batch_create', { operation: 'shot.render', selectionId: 'sel_01H8N4', budget: { maxCredits: 1000 } });
  assert.equal(r.isError, false, r.content[0].text);
  const warning = r.structuredContent.warnings.find((w) => w.code === 'budget_reached');
  assert.match(warning.message, /^The cap of 50 credits/);
  const refused = await call(client, 'batch_create', { operation: 'shot.render', selectionId: 'sel_01H8N4', budget: { maxCredits: -1 } });
  assert.equal(refused.isError, true);
  // Tools without a budget of their own are out of reach under a cap, as they are unlisted.
  const audit = await call(client, 'audit_continuity', { targetIds: ['shot_01H8N4'] });
  assert.equal(audit.isError, true);
  assert.match(audit.content[0].text, /no budget of its own/);
  // And batch_wait is reachable with the batch tools.
  const waited = await call(client, 'batch_wait', { batchId: r.structuredContent.batch.batchId, seconds: 30 });
  assert.equal(waited.isError, false, waited.content[0].text);
});
