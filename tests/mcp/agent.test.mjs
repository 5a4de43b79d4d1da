// A scripted agent run: the SDK client does a director's task reading only the text blocks, as a
// model behind a client that drops structured content would — list the scenes, pick the night
// shots, change a posture, price a render, start it, wait for it, export the videos. Each next
// call's arguments come out of the text before it. The run is kept as a golden transcript with
// each step's size in characters (÷ 4 for tokens); re-record with
// ZORV_MCP_REGEN=1 tests/mcp/run.sh BUILD_DIR agent.test.mjs and review the diff.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startSandbox, envFor, connect, scratch } from './lib.mjs';

const FILE = new URL('./transcripts/agent-run.txt', import.meta.url);

// What a line of the text says, or the test fails naming the step.
function read(text, re, step) {
  const m = text.match(re);
  assert.ok(m, `step "${step}": ${re} not in\n${text}`);
  return m;
}

test('an agent reading only text lists, selects, changes, estimates, batches, waits and exports', async () => {
  const sb = await startSandbox(['--batch-step-ms', '100']);
  const root = scratch();
  const client = await connect(envFor(sb), ['--toolsets', 'select,change,generate,download', '--tools', 'estimate',
    '--allow-credits', '--download-root', root]);
  const steps = [];
  const call = async (step, name, args) => {
    const r = await client.callTool({ name, arguments: args });
    const text = r.content.filter((b) => b.type === 'text').map((b) => b.text).join('\n');
    assert.equal(r.isError, false, `step "${step}": ${text}`);
    steps.push({ step, name, args, text });
    return text;
  };

  const scenes = await call('list scenes', 'scene_list', {});
  const night = [...scenes.matchAll(/^(scene_\w+)  .*timeOfDay: night$/gm)].map((m) => m[1]);
  assert.ok(night.length >= 1, scenes);

  const picked = await call('select night shots', 'select', { timeOfDay: 'night' });
  const selectionId = read(picked, /^selectionId: (sel_\w+)/m, 'select')[1];
  const ids = read(picked, /^ids: (.*)$/m, 'select')[1].split(', ');
  assert.ok(ids.every((id) => /^shot_\w+$/.test(id)), picked);

  const changed = await call('change a posture', 'shot_set_posture', { shotId: ids[0], characterId: 'char_jane', posture: 'seated' });
  assert.ok(changed.length <= 400, `a one-field change is ${changed.length} characters: ${changed}`);
  assert.doesNotMatch(changed, /\n/);
  assert.match(changed, new RegExp(`on ${ids[0]} .*posture: seated`));

  const priced = await call('estimate', 'estimate', { operation: 'shot.render', targetIds: ids });
  const estimate = Number(read(priced, /^credits: estimate (\d+)/m, 'estimate')[1]);
  assert.ok(estimate > 0);

  const started = await call('start a batch', 'batch_create', { operation: 'shot.render', selectionId, budget: { maxCredits: estimate } });
  const batchId = read(started, /^Next: batch_wait with batchId: "(batch_\w+)"/m, 'batch')[1];

  let waited;
  for (let i = 0; i < 5; i++) {
    waited = await call('wait for it', 'batch_wait', { batchId, seconds: 60 });
    if (!/Next: batch_wait/.test(waited)) break;
  }
  read(waited, new RegExp(`^Batch ${batchId}: completed, (\\d+) of \\1 done, 0 failed\\.$`, 'm'), 'wait');

  const exported = await call('export', 'export_videos', { selectionId, onlyRendered: true, out: 'exports' });
  const files = Number(read(exported, /^(\d+) file\(s\) → /m, 'export')[1]);
  assert.equal(readdirSync(join(root, 'exports')).length, files);

  // The run as a model read it, with what changes from run to run (ports, folders) named.
  const plain = (s) => s.replaceAll(sb.api, '<api>').replaceAll(sb.app, '<app>').replaceAll(root, '<download root>');
  let total = 0;
  const recorded = steps.map((s, i) => {
    total += s.text.length;
    return `## ${i + 1}. ${s.step}: ${s.name} ${plain(JSON.stringify(s.args))}\n${plain(s.text)}\n` +
      `-- ${s.text.length} characters, ≈ ${Math.round(s.text.length / 4)} tokens\n`;
  }).join('\n') + `\n-- in all: ${total} characters, ≈ ${Math.round(total / 4)} tokens\n`;
  if (process.env.ZORV_MCP_REGEN) writeFileSync(FILE, recorded);
  assert.equal(recorded, readFileSync(FILE, 'utf8'));
});
