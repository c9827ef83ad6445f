// Prints the reference validator's report of each GLB file given, one JSON object per line.
const fs = require("fs");
const validator = require("gltf-validator");

(async () => {
  for (const path of process.argv.slice(2)) {
    const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(path)), { maxIssues: 0 });
    process.stdout.write(JSON.stringify(report) + "\n");
  }
})().catch((error) => {
  process.stderr.write(String(error) + "\n");
  process.exit(1);
});
