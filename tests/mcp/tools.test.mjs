// The tool list: what a session offers by default and with each choosing flag, in pages, with
// names every client accepts, and exactly the checked-in snapshot of every tool, one file per
// tool in tools/ (so a change to the route table shows up in review as the tools it changed).
// Regenerate the snapshots with ZORV_MCP_REGEN=1 tests/mcp/run.sh BUILD_DIR tools.test.mjs and
// review the diff.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { startSandbox, envFor, connect, allTools, scratch } from './lib.mjs';

const sb = await startSandbox();
const env = envFor(sb);
const SNAPSHOTS = new URL('./tools/', import.meta.url);
// The order the tools are listed in, one name a line, beside one <name>.json per tool.
const ORDER = new URL('./tools/order.txt', import.meta.url);

// Rewrites the snapshot files from `tools`, removing those of tools no longer listed.
function writeSnapshots(tools) {
  const names = new Set(tools.map((t) => t.name));
  for (const f of readdirSync(SNAPSHOTS)) {
    if (f.endsWith('.json') && !names.has(f.slice(0, -'.json'.length))) rmSync(new URL(f, SNAPSHOTS));
  }
  for (const t of tools) writeFileSync(new URL(`${t.name}.json`, SNAPSHOTS), JSON.stringify(t, null, 2) + '\n');
  writeFileSync(ORDER, tools.map((t) => t.name).join('\n') + '\n');
}

// What differs between the listed tools and their snapshot files, one entry per tool: a tool
// without a file, a file whose tool is gone, a tool that changed (with its diff), the order.
function snapshotDifferences(tools) {
  const problems = [];
  let diffs = 0;
  const files = new Set(readdirSync(SNAPSHOTS).filter((f) => f.endsWith('.json')));
  for (const t of tools) {
    const file = `${t.name}.json`;
    if (!files.delete(file)) {
      problems.push(`${t.name}: listed, but tools/${file} is missing`);
      continue;
    }
    try {
      assert.deepEqual(t, JSON.parse(readFileSync(new URL(file, SNAPSHOTS), 'utf8')));
    } catch (e) {
      // A change to every tool at once names them all but shows only the first few diffs.
      problems.push(`${t.name}: differs from tools/${file}` + (++diffs <= 5 ? `\n${e.message}` : ''));
    }
  }
  for (const file of files) problems.push(`tools/${file}: no such tool is listed`);
  if (problems.length === 0) {
    const order = readFileSync(ORDER, 'utf8').split('\n').filter(Boolean);
    const at = tools.findIndex((t, i) => t.name !== order[i]);
    if (at !== -1 || order.length !== tools.length) {
      const i = at === -1 ? tools.length : at;
      problems.push(`the order: tool ${i + 1} is ${tools[i]?.name ?? 'none'}, tools/order.txt says ${order[i] ?? 'none'}`);
    }
  }
  return problems;
}

test('by default: the SELECT family and the search tool, at most 40, all read-only', async () => {
  const tools = await allTools(await connect(env));
  assert.ok(tools.length <= 40, `${tools.length} tools`);
  assert.equal(tools[0].name, 'search_tools');
  assert.ok(tools.some((t) => t.name === 'select') && tools.some((t) => t.name === 'shot_get'));
  for (const t of tools) {
    assert.equal(t.annotations.readOnlyHint, true, t.name);
    assert.equal(t._meta?.['zorv/toolset'] ?? 'select', 'select', t.name);
  }
});

test('every tool: a valid name, schemas that forbid extra arguments, the snapshot', async () => {
  const client = await connect(env, ['--toolsets', 'all', '--allow-credits', '--upload-root', scratch()]);
  const first = await client.listTools();
  assert.ok(first.nextCursor, 'the full list comes in pages');
  const tools = await allTools(client);
  assert.equal(tools.filter((t) => t._meta?.['zorv/command']).length, 149);
  const names = new Set();
  for (const t of tools) {
    assert.match(t.name, /^[a-zA-Z0-9_-]{1,64}$/);
    assert.ok(!names.has(t.name), `${t.name} twice`);
    names.add(t.name);
    assert.equal(t.inputSchema.type, 'object', t.name);
    assert.equal(t.inputSchema.additionalProperties, false, t.name);
    assert.equal(t.outputSchema, undefined, `${t.name}: the envelope needs no schema on every tool`);
    assert.ok(t.title && !/^[a-z_ -]+$/.test(t.title), `${t.name}: a human title, not command words`);
    assert.equal(t.annotations.title, undefined, `${t.name}: the title once`);
  }
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  // Ids with the id form, flags under their parameter names, dotted ones nested.
  assert.equal(byName.shot_set_posture.inputSchema.properties.shotId.pattern, '^shot_[A-Za-z0-9]+$');
  assert.deepEqual(byName.shot_set_posture.inputSchema.required.sort(), ['characterId', 'posture', 'shotId']);
  assert.deepEqual(byName.shot_list.inputSchema.properties.timeOfDay.enum, ['day', 'night', 'dusk', 'dawn', 'goldenHour']);
  assert.equal(byName.batch_create.inputSchema.properties.budget.properties.maxCredits.type, 'integer');
  assert.equal(byName.batch_create.inputSchema.properties.budget.additionalProperties, false);
  assert.equal(byName.batch_get.inputSchema.properties.watch, undefined, 'waiting is batch_wait');
  // Annotations from the table.
  assert.equal(byName.shot_delete.annotations.destructiveHint, true);
  assert.equal(byName.shot_set_posture.annotations.destructiveHint, false);
  assert.equal(byName.shot_set_posture.annotations.readOnlyHint, false);
  // The reviewed hints: what removes or discards is destructive, every question read-only
  // (unless it spends), what reaches outside the project open-world.
  const hints = [
    ['batch_revert', { destructiveHint: true, readOnlyHint: false }],
    ['change_revert', { destructiveHint: true, readOnlyHint: false }],
    ['version_restore', { destructiveHint: true, readOnlyHint: false }],
    ['batch_cancel', { destructiveHint: true, idempotentHint: true }],
    ['project_renumber', { destructiveHint: true }],
    ['estimate', { readOnlyHint: true, destructiveHint: false, openWorldHint: false }],
    ['version_diff', { readOnlyHint: true, destructiveHint: false }],
    ['reframe_check', { readOnlyHint: true, destructiveHint: false }],
    ['audit_continuity', { readOnlyHint: false, destructiveHint: false }],
    ['publish', { openWorldHint: true, readOnlyHint: false }],
    ['shot_get', { readOnlyHint: true, openWorldHint: false }],
  ];
  for (const [name, want] of hints) {
    for (const [k, v] of Object.entries(want)) assert.equal(byName[name].annotations[k], v, `${name} ${k}`);
  }
  assert.equal(byName.batch_create._meta['zorv/credits'], 'may spend');
  assert.match(byName.audit_continuity.description, /Spends ZORV credits/);
  assert.match(byName.shot_set_posture.description, /Example arguments: \{"characterId":"char_jane","posture":"seated","shotId":"shot_01H8N4"\}/);
  assert.ok(byName.batch_wait, 'the wait tool comes with batch_get');

  if (process.env.ZORV_MCP_REGEN) writeSnapshots(tools);
  const problems = snapshotDifferences(tools);
  if (problems.length) assert.fail(`the snapshots differ (${problems.length}):\n\n${problems.join('\n\n')}`);
});

test('every argument has a type; ids carry the pattern of their kind; shapes and defaults', async () => {
  const client = await connect(env, ['--toolsets', 'all', '--allow-credits', '--upload-root', scratch()]);
  const tools = await allTools(client);
  const byName = Object.fromEntries(tools.map((t) => [t.name, t]));
  const untyped = [];
  const unpatterned = [];
  for (const t of tools) {
    for (const [k, v] of Object.entries(t.inputSchema.properties)) {
      const walk = (name, s) => {
        if (s.type === undefined) untyped.push(`${t.name}.${name}`);
        if (/Ids?$/.test(name) && !(s.pattern ?? s.items?.pattern)) unpatterned.push(`${t.name}.${name}`);
        for (const [k2, v2] of Object.entries(s.properties ?? {})) walk(k2, v2);
      };
      walk(k, v);
    }
    assert.doesNotMatch(JSON.stringify(t), /version_01H8N4|character_01H8N4|member_01H8N4|object_01H8N4|project_01H8N4/, t.name);
  }
  assert.deepEqual(untyped, []);
  // The model's words: tools and arguments, never a command line or a flag.
  const speaks = [];
  for (const t of tools) {
    const texts = [t.description];
    const collect = (s) => {
      if (s.description) texts.push(s.description);
      for (const v of Object.values(s.properties ?? {})) collect(v);
    };
    collect(t.inputSchema);
    for (const text of texts) {
      if (/(^|[^\w-])--[a-z]|\bzorv [a-z]/.test(text)) speaks.push(`${t.name}: ${text}`);
    }
  }
  assert.deepEqual(speaks, []);
  assert.match(byName.publish.inputSchema.properties.destination.description, /Run `capabilities` with `intent` first/);
  assert.match(byName.select.description, /`limit` caps the expanded rows/);
  assert.deepEqual(unpatterned, []);
  const props = (name) => byName[name].inputSchema.properties;
  const cases = [
    ['version_restore', 'versionId', { type: 'string', pattern: '^ver_[A-Za-z0-9]+$' }],
    ['character_get', 'characterId', { type: 'string', pattern: '^char_[A-Za-z0-9]+$' }],
    ['shot_set_posture', 'characterId', { type: 'string', pattern: '^char_[A-Za-z0-9]+$' }],
    ['batch_create', 'params', { type: 'object' }],
    ['batch_create', 'perTarget', { type: 'object' }],
    ['batch_create', 'mode', { default: 'execute' }],
    ['select', 'kind', { default: 'shot' }],
    ['shot_create', 'count', { type: 'integer', default: 1 }],
    ['estimate', 'compare', { type: 'array' }],
    ['shot_set_keyframes', 'keyframes', { type: 'array' }],
    ['lock_create', 'targets', { type: 'array' }],
    ['batch_wait', 'batchId', { pattern: '^batch_[A-Za-z0-9]+$' }],
  ];
  for (const [tool, arg, want] of cases) {
    for (const [k, v] of Object.entries(want)) assert.deepEqual(props(tool)[arg][k], v, `${tool}.${arg}.${k}`);
  }
  assert.equal(props('batch_create').targetIds.items.pattern, '^[a-z][a-z0-9]*_[A-Za-z0-9]+$', 'a list of any kind of id');
  assert.equal(props('lock_create').targets.items.properties.kind.enum.length, 4);
  assert.match(props('version_restore').versionId.description, /like ver_01H8N4/);
});

test('the listing is lean: the default within 20,000 characters of compact JSON, everything within 150,000', async () => {
  const size = (tools) => JSON.stringify(tools).length;
  const byDefault = await allTools(await connect(env));
  const everything = await allTools(await connect(env, ['--toolsets', 'all', '--allow-credits', '--upload-root', scratch()]));
  assert.ok(size(byDefault) <= 20000, `default listing: ${size(byDefault)} characters`);
  assert.ok(size(everything) <= 150000, `all toolsets: ${size(everything)} characters`);
});

test('the choosing flags decide what is listed', async () => {
  const cases = [
    { args: ['--toolsets', 'change'], has: ['shot_set_posture', 'search_tools'], lacks: ['select', 'batch_create'] },
    { args: ['--tools', 'shot_get,scene_delete'], has: ['shot_get', 'scene_delete'], lacks: ['select'] },
    { args: ['--toolsets', 'all', '--read-only'], has: ['select', 'batch_get', 'batch_wait'], lacks: ['shot_set_posture', 'asset_upload', 'export_cut', 'batch_create'] },
    { args: ['--toolsets', 'generate'], has: ['batch_get', 'batch_wait'], lacks: ['batch_create', 'audit_continuity'] },
    { args: ['--toolsets', 'generate', '--allow-credits'], has: ['batch_create', 'audit_continuity'], lacks: [] },
    { args: ['--toolsets', 'generate', '--allow-credits', '--max-credits', '50'], has: ['batch_create'], lacks: ['audit_continuity', 'batch_retry'] },
    // Reading a file of the user's needs the folder it may read from.
    { args: ['--toolsets', 'upload'], has: ['character_create', 'asset_finalize'], lacks: ['asset_upload'] },
    { args: ['--toolsets', 'upload', '--upload-root', scratch()], has: ['asset_upload', 'character_create'], lacks: [] },
    { args: ['--tools', 'asset_upload'], has: ['search_tools'], lacks: ['asset_upload'] },
  ];
  for (const c of cases) {
    const names = (await allTools(await connect(env, c.args))).map((t) => t.name);
    for (const n of c.has) assert.ok(names.includes(n), `${c.args.join(' ')}: ${n} listed`);
    for (const n of c.lacks) assert.ok(!names.includes(n), `${c.args.join(' ')}: ${n} not listed`);
  }
});

test('the search tool finds every route and says how to offer one that is not listed', async () => {
  const client = await connect(env);
  const found = await client.callTool({ name: 'search_tools', arguments: { query: 'posture' } });
  assert.equal(found.isError, false);
  const hit = found.structuredContent.tools.find((t) => t.name === 'shot_set_posture');
  assert.equal(hit.listed, false);
  assert.match(hit.unavailable, /--toolsets change/);
  const one = await client.callTool({ name: 'search_tools', arguments: { name: 'batch_create' } });
  assert.match(one.structuredContent.tool.unavailable, /--allow-credits/);
  assert.ok(one.structuredContent.tool.inputSchema.properties.operation);
  // Without words: the families, every tool of the table counted (the wait among them).
  const all = await client.callTool({ name: 'search_tools', arguments: {} });
  assert.equal(all.structuredContent.total, 150);
  assert.deepEqual(all.structuredContent.toolsets.map((t) => t.name), ['select', 'upload', 'download', 'change', 'generate', 'manage']);
});
