// What the person starting zorv-mcp gives it, checked before anything is served or printed:
// roots in private or system folders are refused at start and by `zorv-mcp config`, text no
// client configuration can carry is refused instead of ending the program, and no password or
// key from a setting or the credentials file is echoed by `zorv status`, `zorv-mcp status` or
// `zorv-mcp config`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { MCP, ZORV, startSandbox, scratch } from './lib.mjs';

const sb = await startSandbox();

/** A home folder of its own with zorv's settings in it, as a user has one. */
function place() {
  const home = scratch();
  const configDir = join(home, '.zorv');
  for (const d of ['.ssh', '.zorv', 'movie/refs', 'movie/exports']) mkdirSync(join(home, d), { recursive: true });
  const env = { HOME: home, PATH: process.env.PATH, LC_ALL: 'C.UTF-8', ZORV_API_URL: sb.api, ZORV_API_KEY: sb.key };
  return { home, configDir, env };
}

const run = (bin, args, env, input = '') =>
  spawnSync(bin, args, { env, input, encoding: 'utf8', timeout: 20000, cwd: env.HOME });

test('a root in a hidden, settings or system folder is refused at start and by config', () => {
  const { home, env } = place();
  const elsewhere = scratch();
  symlinkSync(join(home, '.ssh'), join(home, 'keys-link'));
  symlinkSync('/etc', join(home, 'etc-link'));
  symlinkSync(elsewhere, join(home, 'settings-link'));
  const rows = [
    { flag: '--upload-root', dir: join(home, '.ssh'), rule: /hidden folder \(\.ssh\)/ },
    { flag: '--upload-root', dir: join(home, 'keys-link'), rule: /hidden folder \(\.ssh\)/ },
    { flag: '--upload-root', dir: join(home, '.zorv'), rule: /hidden folder \(\.zorv\)/ },
    { flag: '--download-root', dir: join(home, '.ssh', 'out'), rule: /hidden folder \(\.ssh\)/ },
    { flag: '--upload-root', dir: join(home, 'settings-link'), env: { ZORV_CONFIG_DIR: elsewhere }, rule: /zorv's settings folder/ },
    { flag: '--download-root', dir: join(elsewhere, 'sub'), env: { ZORV_CONFIG_DIR: elsewhere }, rule: /zorv's settings folder/ },
    { flag: '--upload-root', dir: '/etc', rule: /inside \/etc, a folder of the system/ },
    { flag: '--upload-root', dir: join(home, 'etc-link'), rule: /inside \/etc/ },
    { flag: '--download-root', dir: '/usr/local/share', rule: /inside \/usr/ },
    { flag: '--upload-root', dir: '/proc/self', rule: /inside \/proc/ },
  ];
  for (const row of rows) {
    const kind = row.flag === '--upload-root' ? 'upload' : 'download';
    const e = { ...env, ...row.env };
    for (const words of [[], ['config']]) {
      const what = `${words.join(' ')} ${row.flag} ${row.dir}`;
      const r = run(MCP, [...words, '--toolsets', 'upload,download', row.flag, row.dir], e);
      assert.equal(r.status, 2, `${what}: ${r.stderr}`);
      assert.match(r.stderr, new RegExp(`The ${kind} root can't be `), what);
      assert.match(r.stderr, row.rule, what);
      assert.match(r.stderr, new RegExp(`Give ${row.flag} a folder for only what an agent may`), what);
      assert.equal(r.stdout, '', `${what}: nothing printed or served`);
    }
  }
  // The folders meant for it still start, and config prints them.
  const ok = ['--toolsets', 'upload,download', '--upload-root', join(home, 'movie/refs'), '--download-root', join(home, 'movie/exports')];
  const started = run(MCP, ok, env);
  assert.equal(started.status, 0, started.stderr);
  const printed = run(MCP, ['config', ...ok], env);
  assert.equal(printed.status, 0, printed.stderr);
  assert.match(printed.stdout, /"--upload-root",\s*"[^"]*movie\/refs"/);
});

test('text no configuration can carry is refused by name, never a crash', () => {
  const { home, env } = place();
  // Bytes that are not UTF-8 reach the program only through the shell.
  const bash = (script, extra = {}) =>
    spawnSync('bash', ['-c', script], { env: { ...env, ...extra, MCP }, encoding: 'utf8', timeout: 20000, cwd: home });
  spawnSync('bash', ['-c', `mkdir -p $'${home}/movie/caf\\xe9'`]);
  const rows = [
    { script: `"$MCP" config --project-id $'proj_\\xff'`, says: /--project-id takes text, not "proj_\\xff"\./ },
    { script: `"$MCP" --project-id $'proj_\\xff' </dev/null`, says: /--project-id takes text/ },
    { script: `"$MCP" config --tools $'shot_get,\\xc3'`, says: /--tools takes text/ },
    { script: `"$MCP" config --upload-root $'movie/caf\\xe9'`, says: /The value of --upload-root isn't valid UTF-8/ },
    { script: `"$MCP" config --download-root $'movie/out\\xff'`, says: /The value of --download-root isn't valid UTF-8/ },
    { script: `ZORV_CONFIG_DIR=$'${home}/cfg\\xfe' "$MCP" config`, says: /The setting ZORV_CONFIG_DIR isn't valid UTF-8/ },
  ];
  for (const row of rows) {
    const r = bash(row.script);
    assert.equal(r.status, 2, `${row.script}: ${r.stderr}`);
    assert.match(r.stderr, row.says, row.script);
    assert.doesNotMatch(r.stderr, /type_error|terminate/, row.script);
    assert.equal(r.stdout, '', row.script);
  }
});

test('no password or key from a setting or the credentials file is echoed', () => {
  const pw = 'URLPW_SECRET';
  const key = 'zsk_ENVKEY_SECRET';
  const withPassword = sb.api.replace('://', `://u:${pw}@`);
  const rows = [
    { name: 'a password in ZORV_API_URL', env: { ZORV_API_URL: withPassword }, shows: /http:\/\/\*\*\*@127\.0\.0\.1/ },
    { name: 'a key as ZORV_MODE', env: { ZORV_MODE: key }, shows: /ZORV_MODE holds what looks like a key, not a mode/ },
    { name: 'a key as ZORV_API_URL', env: { ZORV_API_URL: key }, shows: /ZORV_API_URL: this holds what looks like a key/ },
    { name: 'a key as ZORV_APP_URL', env: { ZORV_APP_URL: key }, shows: /ZORV_APP_URL: this holds what looks like a key/ },
    { name: 'a key in the saved method', saved: { method: key, apiKey: sb.key, apiUrl: sb.api }, unset: ['ZORV_API_KEY'], shows: /Sign-in\s+unknown \(saved/ },
    { name: 'a password in the saved apiUrl', saved: { method: 'api_key', apiKey: sb.key, apiUrl: withPassword }, unset: ['ZORV_API_KEY', 'ZORV_API_URL'], shows: /\*\*\*@127\.0\.0\.1/ },
  ];
  for (const row of rows) {
    const { configDir, env: base } = place();
    const env = { ...base, ...row.env };
    for (const v of row.unset ?? []) delete env[v];
    if (row.saved) writeFileSync(join(configDir, 'credentials.json'), JSON.stringify(row.saved), { mode: 0o600 });
    const runs = [
      [ZORV, ['status']],
      [MCP, ['status']],
      [MCP, ['config']],
    ];
    let shown = '';
    for (const [bin, args] of runs) {
      const r = run(bin, args, env);
      const what = `${row.name}: ${bin === ZORV ? 'zorv' : 'zorv-mcp'} ${args.join(' ')}`;
      assert.ok(r.status !== null && r.status < 128, `${what}: ended by a signal`);
      for (const secret of [pw, 'ENVKEY_SECRET', sb.key]) {
        assert.ok(!r.stdout.includes(secret), `${what}: ${secret} on stdout\n${r.stdout}`);
        assert.ok(!r.stderr.includes(secret), `${what}: ${secret} on stderr\n${r.stderr}`);
      }
      shown += r.stdout + r.stderr;
    }
    assert.match(shown, row.shows, row.name);
  }
});

test('config refuses, with exit 2 and no block, every start the server refuses', () => {
  const { home, env } = place();
  const rows = [
    { name: 'the home folder as a root', args: ['--toolsets', 'upload', '--upload-root', home], says: /The upload root can't be/ },
    { name: 'an upload root that is missing', args: ['--toolsets', 'upload', '--upload-root', join(home, 'movie/nowhere')], says: /The upload root \S+movie\/nowhere isn't a folder/ },
    { name: 'an unknown toolset', args: ['--toolsets', 'bogus'], says: /--toolsets doesn't take "bogus"/ },
    { name: 'an unknown tool', args: ['--tools', 'shot_gett'], says: /There's no tool named shot_gett/ },
    { name: 'a budget that is no number', args: ['--max-credits', '-1'], says: /--max-credits takes a number/ },
  ];
  for (const row of rows) {
    const served = run(MCP, row.args, env);
    const printed = run(MCP, ['config', ...row.args], env);
    for (const [what, r] of [['serving', served], ['config', printed]]) {
      assert.equal(r.status, 2, `${row.name}, ${what}: ${r.stderr}`);
      assert.match(r.stderr, row.says, `${row.name}, ${what}`);
      assert.equal(r.stdout, '', `${row.name}, ${what}: no block, nothing served`);
    }
  }
});

test('a root flag that no offered tool uses is warned about in one line, at start and by config', () => {
  const { home, env } = place();
  const up = join(home, 'movie/refs');
  const down = join(home, 'movie/exports');
  const rows = [
    { name: 'an upload root without the upload toolset', args: ['--upload-root', up], warns: [/^ {2}⚠ --upload-root is given, but no tool offered reads files from it: only the upload toolset uses it \(--toolsets upload\)\.$/m] },
    { name: 'a download root without the download toolset', args: ['--toolsets', 'change', '--download-root', down], warns: [/^ {2}⚠ --download-root is given, but no tool offered writes files into it: only the download toolset uses it \(--toolsets download\)\.$/m] },
    { name: 'both, read-only', args: ['--toolsets', 'all', '--read-only', '--upload-root', up, '--download-root', down], warns: [/--upload-root is given/, /--download-root is given/] },
    { name: 'each root with its toolset', args: ['--toolsets', 'upload,download', '--upload-root', up, '--download-root', down], warns: [] },
    { name: 'discover mode reaches the tools through call_tool', args: ['--discover', '--toolsets', 'upload,download', '--upload-root', up, '--download-root', down], warns: [] },
    { name: 'a tool named rather than its toolset', args: ['--tools', 'asset_upload', '--upload-root', up], warns: [] },
  ];
  for (const row of rows) {
    for (const words of [[], ['config']]) {
      const what = `${row.name}${words.length ? ' (config)' : ''}`;
      const r = run(MCP, [...words, ...row.args], env);
      assert.equal(r.status, 0, `${what}: ${r.stderr}`);
      const lines = r.stderr.split('\n').filter((l) => l.includes('⚠'));
      assert.equal(lines.length, row.warns.length, `${what}: ${r.stderr}`);
      for (const re of row.warns) assert.match(r.stderr, re, what);
    }
  }
});
