import assert from 'node:assert/strict';
import { test } from 'node:test';

// A native side whose replies the test releases one by one, in any order.
const pending = [];
const log = [];
const saved = [];
globalThis.window = {
  __PARLAVO_IPC__: {
    invoke(command, args) {
      log.push(command === 'save_settings' ? `save ${args.settings.hotkey}` : command);
      if (command === 'save_settings') saved.push(structuredClone(args.settings));
      return new Promise((resolve, reject) => pending.push({ command, resolve, reject }));
    },
  },
};
const { ViewSettings, change_stored_settings, load_view_settings, save_view_settings, sync_stored_settings } = await import(
  '../../src/main/view_settings.js'
);

const tick = () => new Promise((done) => setImmediate(done));
function answer(command, reply) {
  const index = pending.findIndex((p) => p.command === command);
  assert.ok(index >= 0, `no pending ${command}`);
  const [call] = pending.splice(index, 1);
  if (reply instanceof Error) call.reject(reply.message);
  else call.resolve(reply);
}

test('saves go out in order, a pull waits for them, and a pull older than an edit is dropped', async () => {
  assert.equal(save_view_settings() instanceof Promise, true, 'saving an empty copy sends nothing');
  assert.deepEqual(log, []);

  ViewSettings.value = { hotkey: 'A' };
  save_view_settings();
  ViewSettings.value.hotkey = 'B';
  save_view_settings();
  const loaded = load_view_settings();
  await tick();
  assert.deepEqual(log, ['save A'], 'the second save waits for the first; the pull for both');
  answer('save_settings', null);
  await tick();
  answer('save_settings', new Error('disk full'));
  await tick();
  assert.deepEqual(log, ['save A', 'save B', 'sync_settings']);
  answer('sync_settings', { hotkey: 'B' });
  await loaded;
  assert.deepEqual(ViewSettings.value, { hotkey: 'B' });

  // An edit saved while a pull is in flight wins over the pull's older reply.
  const stale = load_view_settings();
  await tick();
  ViewSettings.value = { hotkey: 'C' };
  save_view_settings();
  answer('sync_settings', new Error('offline'));
  await tick();
  answer('get_settings', { hotkey: 'OLD' });
  await stale;
  assert.deepEqual(ViewSettings.value, { hotkey: 'C' });
  answer('save_settings', null);
  await tick();

  // Both reads failing keep the copy.
  const failing = load_view_settings();
  await tick();
  answer('sync_settings', new Error('offline'));
  await tick();
  answer('get_settings', new Error('corrupt'));
  await failing;
  assert.deepEqual(ViewSettings.value, { hotkey: 'C' });
});

test('a change of the stored record overwrites no save of the views, and their next save keeps it', async () => {
  log.length = 0;
  saved.length = 0;
  ViewSettings.value = { hotkey: 'A', dictionary: [] };
  ViewSettings.value.dictionary.push('one');
  save_view_settings();
  const changed = change_stored_settings((record) => {
    record.tutorial_completed = true;
  });
  ViewSettings.value.dictionary.push('two');
  save_view_settings();
  await tick();
  assert.deepEqual(log, ['save A'], 'the stored record is read only after the saves made before');

  answer('save_settings', null);
  await tick();
  assert.deepEqual(log, ['save A', 'get_settings']);
  answer('get_settings', { hotkey: 'A', dictionary: ['one'] });
  await tick();
  answer('save_settings', null);
  await changed;
  await tick();
  answer('save_settings', null);
  await tick();
  assert.deepEqual(saved, [
    { hotkey: 'A', dictionary: ['one'] },
    { hotkey: 'A', dictionary: ['one'], tutorial_completed: true },
    { hotkey: 'A', dictionary: ['one', 'two'], tutorial_completed: true },
  ]);

  // A failed read leaves the stored record alone; the queue goes on.
  const failing = change_stored_settings((record) => {
    record.single_speaker_mode = true;
  });
  await tick();
  answer('get_settings', new Error('corrupt'));
  await failing;
  save_view_settings();
  await tick();
  answer('save_settings', null);
  await tick();
  assert.equal(saved.length, 4);
  assert.equal(saved[3].single_speaker_mode, true, 'the views still carry the change');
});

test('a pull that stores the merged record takes its turn after the saves made before it', async () => {
  log.length = 0;
  ViewSettings.value = { hotkey: 'D' };
  save_view_settings();
  const synced = sync_stored_settings();
  await tick();
  assert.deepEqual(log, ['save D'], 'the pull waits for the save');
  answer('save_settings', null);
  await tick();
  assert.deepEqual(log, ['save D', 'sync_settings']);
  answer('sync_settings', { hotkey: 'D' });
  assert.deepEqual(await synced, { hotkey: 'D' });
  assert.deepEqual(ViewSettings.value, { hotkey: 'D' }, "the views' copy is not the pull's to replace");

  const failing = sync_stored_settings();
  await tick();
  answer('sync_settings', new Error('offline'));
  await assert.rejects(failing);
});
