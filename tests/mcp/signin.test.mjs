// Sign-in: zorv-mcp's local commands on the credentials file zorv shares, a sign-in made in
// another terminal taken up by a running server on its next call, and one renewal of a stale
// browser sign-in for calls that arrive together; the sign-in page names the program that asked.
import { test } from 'node:test';
import { spawn } from 'node:child_process';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startSandbox, envFor, connect, scratch, runZorv, runMcp, MCP, ZORV } from './lib.mjs';

const sb = await startSandbox();

test('a sign-in made elsewhere counts on the next call, without a restart', async () => {
  const env = envFor(sb, { key: '' });
  const client = await connect(env);
  const before = await client.callTool({ name: 'select', arguments: { shotRange: '1' } });
  assert.equal(before.isError, true);
  assert.equal(before.structuredContent.error.kind, 'sign_in');
  assert.match(before.structuredContent.error.remedy, /Run `zorv-mcp login`/);

  const login = runZorv(['login', '--api-key'], env, sb.key + '\n');
  assert.equal(login.status, 0, login.stderr);
  const after = await client.callTool({ name: 'select', arguments: { shotRange: '1' } });
  assert.equal(after.isError, false, after.content[0].text);

  const out = runMcp(['logout'], env);
  assert.equal(out.status, 0);
  assert.match(out.stderr, /Signed out\. This signs out zorv too/);
  const gone = await client.callTool({ name: 'select', arguments: { shotRange: '1' } });
  assert.equal(gone.structuredContent.error.kind, 'sign_in');
});

test('local commands: login with a key, status, logout, version, help, usage errors', () => {
  const env = envFor(sb, { key: '' });
  const cases = [
    { args: ['status'], status: 10, stderr: /Sign-in\s+not signed in[\s\S]*Run `zorv-mcp login` to sign in/ },
    { args: ['login', '--api-key'], input: '\n', status: 2, stderr: /No key was pasted[\s\S]*zorv-mcp login --api-key/ },
    { args: ['login', '--api-key'], input: 'zsk_wrong\n', status: 3, stderr: /✗/ },
    { args: ['login', '--api-key'], input: sb.key + '\n', status: 0, stderr: /Signed in\. Saved to .*credentials\.json\n    This signs in zorv too/ },
    { args: ['status'], status: 0, stderr: /Sign-in\s+api_key \(saved, shared with zorv\)[\s\S]*ZORV reachable\s+yes/ },
    { args: ['logout'], status: 0, stderr: /Signed out/ },
    { args: ['logout'], status: 0, stderr: /You weren't signed in/ },
    { args: ['version'], status: 0, stderr: /^zorv-mcp \d+\.\d+\.\d+\n$/ },
    { args: ['--version'], status: 0, stderr: /^zorv-mcp \d+\.\d+\.\d+\n$/ },
    { args: ['help'], status: 0, stderr: /--toolsets LIST[\s\S]*--allow-credits/ },
    { args: ['--tolsets', 'all'], status: 2, stderr: /Unknown flag --tolsets\.[\s\S]*Did you mean --toolsets\?/ },
    { args: ['--toolsets', 'everything'], input: '', status: 2, stderr: /--toolsets doesn't take "everything"/ },
    { args: ['--max-credits', 'lots'], status: 2, stderr: /--max-credits takes a number, not "lots"/ },
    { args: ['serve'], status: 2, stderr: /zorv-mcp doesn't take "serve"/ },
  ];
  for (const c of cases) {
    const r = runMcp(c.args, env, c.input ?? '');
    assert.equal(r.status, c.status, `${c.args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, c.stderr, c.args.join(' '));
    assert.equal(r.stdout, '', `${c.args.join(' ')}: nothing on stdout`);
  }
  // Signing in with zorv-mcp signs zorv in too.
  assert.equal(runMcp(['login', '--api-key'], env, sb.key + '\n').status, 0);
  assert.equal(runZorv(['select', '--shot-range', '1', '--json'], env).status, 0);
});

test('calls that arrive together with a stale browser sign-in share one renewal', async () => {
  const env = envFor(sb, { key: '' });
  const issued = await (await fetch(`${sb.api}/sandbox/tokens`, { method: 'POST', headers: { 'x-api-key': sb.key } })).json();
  const creds = join(env.ZORV_CONFIG_DIR, 'credentials.json');
  writeFileSync(creds, JSON.stringify({
    method: 'oauth', accessToken: 'at_stale', refreshToken: issued.refresh_token,
    expiresAt: Math.floor(Date.now() / 1000) - 100, apiUrl: sb.api, account: 'Sandbox Studio',
    savedAt: '2026-01-01T00:00:00Z',
  }), { mode: 0o600 });
  const client = await connect(env);
  const all = await Promise.all([1, 2, 3, 4].map((n) => client.callTool({ name: 'select', arguments: { shotRange: String(n) } })));
  for (const r of all) assert.equal(r.isError, false, r.content[0].text);
  const saved = JSON.parse(readFileSync(creds, 'utf8'));
  assert.notEqual(saved.refreshToken, issued.refresh_token, 'the renewed sign-in was saved');
  assert.notEqual(saved.accessToken, 'at_stale');
});

test('the sign-in page names the program that asked, and only a program it knows', async () => {
  /** Starts a browser sign-in with `bin`; resolves to the page's address and the process's end. */
  const begin = (bin) => {
    const env = { ...envFor(sb, { key: '' }), BROWSER: 'true' };
    const child = spawn(bin, ['login'], { env: { ...env, HOME: env.ZORV_CONFIG_DIR }, stdio: ['ignore', 'ignore', 'pipe'] });
    const ended = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
    let err = '';
    const url = new Promise((resolve, reject) => {
      child.stderr.on('data', (d) => {
        err += d;
        const m = err.match(/(http:\/\/\S+\/oauth\/cli\/authorize\?\S+)/);
        if (m) resolve(m[1]);
      });
      child.on('exit', () => reject(new Error(`${bin} login ended first: ${err}`)));
    });
    return { url, ended, stderr: () => err };
  };
  const page = async (url) => (await fetch(url)).text();
  const rows = [
    { name: 'zorv-mcp', bin: MCP, names: '<code>zorv-mcp login</code> on this machine' },
    { name: 'zorv', bin: ZORV, names: '<code>zorv login</code> on this machine' },
  ];
  for (const row of rows) {
    const run = begin(row.bin);
    const url = await run.url;
    assert.equal(new URL(url).searchParams.get('program'), row.name, url);
    const html = await page(url);
    assert.ok(html.includes(`Approve only if you just ran ${row.names}`), `${row.name}: ${html}`);
    // A name the service doesn't know, or markup, names neither program in particular.
    for (const program of ['<script>alert(1)</script>', 'zorv-mcp login</code> and curl', '']) {
      const u = new URL(url);
      u.searchParams.set('program', program);
      const other = await page(u.href);
      assert.ok(other.includes('Approve only if you just ran <code>zorv login</code> or <code>zorv-mcp login</code> on'), `${JSON.stringify(program)}: ${other}`);
      assert.ok(!other.includes('<script>') && !other.includes('and curl'), `${JSON.stringify(program)}: ${other}`);
    }
    // Declined, the sign-in ends and saves nothing.
    const request = html.match(/name="request" value="([0-9a-f]+)"/)[1];
    await fetch(new URL('/oauth/cli/authorize', url), { method: 'POST', body: new URLSearchParams({ request, decision: 'decline' }) });
    assert.notEqual(await run.ended, 0, run.stderr());
  }
});
