// A scripted agent run: the SDK client does a director's whole task reading only the text
// blocks, as a model behind a client that drops structured content would — list the scenes,
// pick the night shots, change a posture, price a render, plan it and run the plan, wait for
// it, export the videos, undo the posture. It runs in both modes: with the tools listed, and in
// discover mode, where each tool not named by an answer is found with search_tools first. Every
// id and token a call needs comes out of the text before it. Both runs are kept as one golden
// transcript with each step's size in characters (÷ 4 for tokens), the listing's included;
// re-record with ZORV_MCP_REGEN=1 tests/mcp/run.sh BUILD_DIR agent.test.mjs and review the diff.
// The same task is done through `zorv … --json` as an agent with a shell tool would, for
// bench/mcp.sh, which reads every figure from ZORV_MCP_AGENT_REPORT (a file this writes).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startSandbox, envFor, connect, scratch, allTools, runZorv } from './lib.mjs';

const FILE = new URL('./transcripts/agent-run.txt', import.meta.url);
const FLAGS = ['--toolsets', 'select,change,generate,download', '--tools', 'estimate', '--allow-credits'];
const report = {};
const transcript = {};

// What a line of the text says, or the test fails naming the step.
function read(text, re, step) {
  const m = text.match(re);
  assert.ok(m, `step "${step}": ${re} not in\n${text}`);
  return m;
}

// What a director asks for, in the words a model would search with, most likely first.
const SEARCHES = {
  scene_list: ['list scenes'],
  select: ['find night shots', 'select shots'],
  shot_set_posture: ["set a character's posture", 'posture'],
  estimate: ['price a render', 'estimate'],
  batch_create: ['render shots', 'render'],
  export_videos: ['export videos'],
  change_list: ['undo a change', 'list changes', 'change list'],
  change_revert: ['undo a change', 'revert a change', 'revert'],
};

/** The task as a model reading text would do it; returns the recorded steps. */
async function task(discover) {
  const began = Date.now();
  const sb = await startSandbox(['--batch-step-ms', '100']);
  const root = scratch();
  const client = await connect(envFor(sb), [...(discover ? ['--discover'] : []), ...FLAGS, '--download-root', root]);
  const listing = JSON.stringify(await allTools(client));
  const listed = (await allTools(client)).map((t) => t.name);
  const steps = [];
  const known = new Set(discover ? [] : listed);
  const send = async (step, name, args) => {
    const r = discover && name !== 'search_tools'
      ? await client.callTool({ name: 'call_tool', arguments: { name, arguments: args } })
      : await client.callTool({ name, arguments: args });
    const text = r.content.filter((b) => b.type === 'text').map((b) => b.text).join('\n');
    assert.equal(r.isError, false, `step "${step}": ${text}`);
    steps.push({ step, name, args, text });
    return text;
  };
  // A tool is called once the model knows its name: from the listing, from an answer that
  // names it as the next step, or, in discover mode, from a search.
  const find = async (name) => {
    if (known.has(name)) return;
    for (const query of SEARCHES[name] ?? []) {
      const found = await send(`find ${name}`, 'search_tools', { query });
      // A hit's name leads its line (after any numbering or quoting), or is a JSON "name".
      const names = [...found.matchAll(/(?:^[\s\-*\d.`]*|"name":\s*")([a-z][a-z0-9]*(?:_[a-z0-9]+)*)\b/gm)].map((m) => m[1]);
      for (const n of names) known.add(n);
      if (names.includes(name)) return;
    }
    assert.fail(`${name} was not found by searching for ${JSON.stringify(SEARCHES[name])}`);
  };
  const call = async (step, name, args) => {
    await find(name);
    return send(step, name, args);
  };
  // An answer that names the next call makes that tool known.
  const next = (text, name, step) => {
    read(text, new RegExp(`Next[^\\n]*\\b${name}\\b`), step);
    known.add(name);
  };
  const gaps = [];

  const scenes = await call('list scenes', 'scene_list', {});
  const night = [...scenes.matchAll(/^(scene_\w+)  .*timeOfDay: night$/gm)].map((m) => m[1]);
  assert.ok(night.length >= 1, scenes);

  const picked = await call('select night shots', 'select', { timeOfDay: 'night' });
  const selectionId = read(picked, /\b(sel_\w+)/, 'select')[1];
  const ids = read(picked, /^ids: (.*)$/m, 'select')[1].split(', ');
  assert.ok(ids.every((id) => /^shot_\w+$/.test(id)), picked);

  const changed = await call('change a posture', 'shot_set_posture', { shotId: ids[0], characterId: 'char_jane', posture: 'seated' });
  assert.ok(changed.length <= 400, `a one-field change is ${changed.length} characters: ${changed}`);
  assert.match(changed, new RegExp(`${ids[0]}[\\s\\S]*seated`));
  let changeId = changed.match(/\b(change_\w+)/)?.[1];
  if (!changeId) gaps.push("the change's answer does not give its change id: the changes are listed to find it");

  const priced = await call('price the render', 'estimate', { operation: 'shot.render', targetIds: ids });
  const estimate = Number(read(priced, /estimate:? (\d+)/, 'estimate')[1]);
  assert.ok(estimate > 0, priced);

  const plan = await call('plan the render', 'batch_create', { operation: 'shot.render', selectionId, mode: 'plan' });
  const planId = read(plan, /\b(plan_\w+)/, 'plan')[1];
  next(plan, 'plan_execute', 'plan');
  const confirmToken = (plan.match(/confirmToken\W{0,4}([a-z]+_\w+)/) ?? plan.match(/\b(tok_\w+)/))?.[1];
  let started;
  if (confirmToken) {
    started = await call('run the plan, as the user agreed', 'plan_execute', { planId, confirmToken });
  } else {
    gaps.push("the plan's confirmToken is not in the text: the render is started without the plan");
    started = await call('start the render', 'batch_create', { operation: 'shot.render', selectionId, budget: { maxCredits: estimate } });
  }
  const batchId = read(started, /\b(batch_\w+)/, 'batch')[1];
  next(started, 'batch_wait', 'batch');

  let waited;
  for (let i = 0; i < 5; i++) {
    waited = await call('wait for it', 'batch_wait', { batchId, seconds: 60 });
    if (!/Next[^\n]*batch_wait/.test(waited)) break;
  }
  read(waited, new RegExp(`${batchId}\\b[^\\n]*\\bcompleted\\b`), 'wait');

  const exported = await call('export the videos', 'export_videos', { selectionId, onlyRendered: true, out: 'exports' });
  const files = Number(read(exported, /(\d+) (?:\w+ )?(?:files?|videos?)\b/, 'export')[1]);
  assert.equal(readdirSync(join(root, 'exports')).length, files, exported);
  assert.ok(exported.includes(join(root, 'exports')), `the export says where: ${exported}`);

  if (!changeId) {
    const changes = await call('find the posture change', 'change_list', {});
    const rows = changes.split('\n').filter((l) => l.startsWith('change_') && l.includes(ids[0]));
    const row = rows.find((l) => /seated/.test(l)) ?? rows.find((l) => /actor: you\b/.test(l));
    assert.ok(row, `the posture change among the changes:\n${changes}`);
    if (!/seated/.test(row)) gaps.push('the list of changes does not say what each changed: the change is picked by its actor');
    changeId = row.match(/^(change_\w+)/)[1];
  }
  const undone = await call('undo the posture', 'change_revert', { changeId });
  assert.ok(undone.includes(changeId), undone);

  // The run as a model read it, with what changes from run to run (ports, folders) named,
  // and the moments of this run's own changes (those of the sandbox's story stay as they are).
  const now = (s) => s.replace(/\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ/g, (t) => (Date.parse(t) >= began - 60000 ? '<now>' : t));
  const plain = (s) => now(s.replaceAll(sb.api, '<api>').replaceAll(sb.app, '<app>').replaceAll(root, '<download root>'));
  let total = 0;
  const recorded = steps.map((s, i) => {
    total += s.text.length;
    return `## ${i + 1}. ${s.step}: ${s.name} ${plain(JSON.stringify(s.args))}\n${plain(s.text)}\n` +
      `-- ${s.text.length} characters, ≈ ${Math.round(s.text.length / 4)} tokens\n`;
  }).join('\n');
  const mode = discover ? 'discover mode' : 'default mode';
  transcript[mode] = `# ${mode}: ${[...(discover ? ['--discover'] : []), ...FLAGS].join(' ')}\n` +
    `-- the tool list: ${listed.length} tools, ${listing.length} characters\n\n${recorded}\n` +
    gaps.map((g) => `-- gap: ${g}\n`).join('') +
    `-- answers in all: ${total} characters, ≈ ${Math.round(total / 4)} tokens; with the tool list: ${total + listing.length}\n`;
  report[discover ? 'discover' : 'default'] = {
    flags: [...(discover ? ['--discover'] : []), ...FLAGS].join(' '),
    listing: listing.length,
    steps: steps.map((s) => ({ step: s.step, name: s.name, chars: s.text.length })),
    gaps,
  };
}

test('an agent reading only text does the whole task with the tools listed', () => task(false));

test('an agent reading only text does the whole task in discover mode', () => task(true));

test('the same task through zorv --json, as an agent with a shell tool would', async () => {
  const sb = await startSandbox(['--batch-step-ms', '100']);
  const env = envFor(sb);
  const out = scratch();
  const steps = [];
  const zorv = (step, args) => {
    const r = runZorv([...args, '--json'], env);
    assert.equal(r.status, 0, `${step}: ${r.stderr}`);
    const words = [];
    for (const a of args) {
      if (!/^[a-z][a-z-]*$/.test(a) || words.length === 2) break;
      words.push(a);
    }
    steps.push({ step, command: `zorv ${words.join(' ')}`, chars: r.stdout.length + r.stderr.length });
    return JSON.parse(r.stdout).data;
  };
  zorv('list scenes', ['scene', 'list']);
  const { selectionId, ids } = zorv('select night shots', ['select', '--time-of-day', 'night']);
  zorv('change a posture', ['shot', 'set-posture', ids[0], '--character-id', 'char_jane', '--posture', 'seated']);
  zorv('price the render', ['estimate', '--operation', 'shot.render', '--target-ids', ids.join(',')]);
  const plan = zorv('plan the render', ['batch', 'create', '--operation', 'shot.render', '--selection-id', selectionId, '--mode', 'plan']);
  const { batchId } = zorv('run the plan, as the user agreed', ['plan', 'execute', plan.planId, '--confirm-token', plan.confirmToken]);
  const done = zorv('wait for it', ['batch', 'get', batchId, '--watch']);
  assert.equal(done.state, 'completed');
  zorv('export the videos', ['export', 'videos', '--selection-id', selectionId, '--only-rendered', '--out', join(out, 'exports')]);
  const changes = zorv('find the posture change', ['change', 'list']);
  const change = changes.items.find((c) => c.targetId === ids[0] && /seated/.test(c.summary ?? ''));
  assert.ok(change, JSON.stringify(changes));
  zorv('undo the posture', ['change', 'revert', change.id]);
  report.shell = { steps };
});

test('the transcript and the report', () => {
  assert.ok(transcript['default mode'] && transcript['discover mode'], 'both runs finished');
  const recorded = `${transcript['default mode']}\n${transcript['discover mode']}`;
  if (process.env.ZORV_MCP_AGENT_REPORT) writeFileSync(process.env.ZORV_MCP_AGENT_REPORT, JSON.stringify(report));
  if (process.env.ZORV_MCP_REGEN) writeFileSync(FILE, recorded);
  assert.equal(recorded, readFileSync(FILE, 'utf8'));
});
