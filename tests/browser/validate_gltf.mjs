// Checks glTF files with gltf-validator, the format's reference validator (from npm, pinned in
// package-lock.json):
//
//   node validate_gltf.mjs FILE...
//
// A .gltf's buffer is read from the file its URI names beside it. Prints one line a file with
// its counts of errors, warnings, infos and hints, and each message; exits 1 when any file has
// an error or a warning.
import validator from 'gltf-validator';
import { readFileSync } from 'node:fs';
import path from 'node:path';

let failed = false;
for (const file of process.argv.slice(2)) {
  const result = await validator.validateBytes(new Uint8Array(readFileSync(file)), {
    uri: file,
    externalResourceFunction: async (uri) =>
      new Uint8Array(readFileSync(path.join(path.dirname(file), decodeURIComponent(uri)))),
  });
  const i = result.issues;
  console.log(`${path.basename(file)}: ${i.numErrors} errors, ${i.numWarnings} warnings, ` +
              `${i.numInfos} infos, ${i.numHints} hints`);
  for (const m of i.messages) console.log(`  ${m.code} at ${m.pointer}: ${m.message}`);
  failed = failed || i.numErrors > 0 || i.numWarnings > 0;
}
process.exit(failed ? 1 : 0);
