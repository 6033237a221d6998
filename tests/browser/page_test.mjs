// Opens a page that tautskin-host wrote (--html) in headless Chromium, driven by playwright-core,
// and checks it against the same run's JSON report:
//
//   node page_test.mjs PAGE.html REPORT.json FOLDER EXPECTED
//
// EXPECTED is a JSON object of what the run knows besides its report: the number of frames on
// the slider ("frames"), and the problem points and crossing polygons a known scene has
// ("problemPoints", "crossingPolygons"; left out: only checked against the report's counts).
// Fails (exit 1, one line each) on any console error or page error, on any request that is not
// the page itself or a data: URL, on counts or figures that differ from the report, and on a
// view that looks like the empty scene. FOLDER takes the screenshots. Prints "page ok" at the
// end. Chromium is the one on PATH (or $CHROMIUM); without a GPU, WebGL runs on SwiftShader.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [pagePath, reportPath, folder, expectedText] = process.argv.slice(2);
const expected = JSON.parse(expectedText);
const report = JSON.parse(readFileSync(reportPath, 'utf8'));
const failures = [];
const check = (ok, what) => { if (!ok) failures.push(what); };

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  return execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'], { encoding: 'utf8' }).trim();
}

const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--no-first-run'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1000, height: 700 } });
  page.on('console', (m) => { if (m.type() === 'error') failures.push('console error: ' + m.text()); });
  page.on('pageerror', (e) => failures.push('page error: ' + e.message));
  const pageUrl = pathToFileURL(pagePath).href;
  page.on('request', (r) => {
    if (r.url() !== pageUrl && !r.url().startsWith('data:')) failures.push('fetched ' + r.url());
  });
  await page.goto(pageUrl);
  await page.waitForSelector('body[data-ready="yes"]', { timeout: 60000 });
  const state = await page.evaluate(() => window.tautskinPage.state);
  const quality = report.quality;

  // The scene: counts as the report has them, the frames of the drag, the problem marks.
  check(state.skinPoints === report.skin.points, `skin points ${state.skinPoints}, report ${report.skin.points}`);
  check(state.skinPolygons === report.skin.polygons, `skin polygons ${state.skinPolygons}, report ${report.skin.polygons}`);
  check(state.skinTriangles >= state.skinPolygons, `${state.skinTriangles} triangles for ${state.skinPolygons} polygons`);
  check(state.bodyTriangles >= quality.body.polygons, `${state.bodyTriangles} body triangles for ${quality.body.polygons} polygons`);
  check(state.frames.length === expected.frames, `frames ${JSON.stringify(state.frames)}, expected ${expected.frames}`);
  check(state.frames[0].startsWith('before'), `the first frame is ${state.frames[0]}`);
  check(state.frames[state.frames.length - 1].endsWith('(the result)'), 'the last frame is not the result');
  check((state.crossingPolygons > 0) === (quality.crossingPairs > 0),
        `${state.crossingPolygons} crossing polygons, report ${quality.crossingPairs} pairs`);
  check(state.problemPoints >= (quality.inside.meaningful ? quality.inside.points : 0),
        `${state.problemPoints} problem points, report ${quality.inside.points} inside`);
  for (const key of ['problemPoints', 'crossingPolygons'])
    if (key in expected) check(state[key] === expected[key], `${key} ${state[key]}, expected ${expected[key]}`);

  // The figures: the page's distances are the report's doubles, to the bit.
  const distance = state.figures.distance;
  for (const key of ['min', 'median', 'p95', 'max'])
    check(distance[key] === quality.distance[key], `distance ${key} ${distance[key]}, report ${quality.distance[key]}`);
  check(distance.count === quality.distance.points, `distances ${distance.count}, report ${quality.distance.points}`);
  check(state.figures.move.count === report.skin.points - report.skin.withoutPosition, 'moves without a value');

  // The report's table holds the report's values.
  const cell = async (path) => page.locator(`td[data-path="${path}"]`).textContent();
  check(await cell('quality.crossingPairs') === String(quality.crossingPairs), 'the table\'s crossing pairs');
  check(await cell('skin.points') === String(report.skin.points), 'the table\'s skin points');
  check(Number(await cell('quality.distance.median')) === quality.distance.median, 'the table\'s median distance');

  // The view is drawn: it differs from the empty scene, and where the skin moved, the slider's
  // first frame (the skin before the drag) from the last.
  const view = page.locator('#view canvas');
  const shot = async (name) => { const b = await view.screenshot({ path: `${folder}/${name}.png` }); return b; };
  const drawn = await shot('page-result');
  await page.evaluate(() => window.tautskinPage.showFrame(0));
  const first = await shot('page-before');
  await page.evaluate(() => window.tautskinPage.showMeshes(false));
  const empty = await shot('page-empty');
  check(!drawn.equals(empty), 'the view is the empty scene');
  if (state.figures.move.max > 0) check(!first.equals(drawn), 'the first frame looks like the last');
  const pixels = await page.evaluate(async () => {
    // How much of the drawn view differs from the empty one, read from the canvas itself.
    const canvas = document.querySelector('#view canvas');
    const count = (url) => new Promise((resolve) => {
      const image = new Image();
      image.onload = () => {
        const c = document.createElement('canvas');
        c.width = image.width; c.height = image.height;
        const g = c.getContext('2d');
        g.drawImage(image, 0, 0);
        resolve(g.getImageData(0, 0, c.width, c.height).data);
      };
      image.src = url;
    });
    const emptyPixels = await count(canvas.toDataURL());
    window.tautskinPage.showMeshes(true);
    const drawnPixels = await count(canvas.toDataURL());
    let differing = 0;
    for (let i = 0; i < drawnPixels.length; i += 4)
      if (Math.abs(drawnPixels[i] - emptyPixels[i]) + Math.abs(drawnPixels[i + 1] - emptyPixels[i + 1]) +
          Math.abs(drawnPixels[i + 2] - emptyPixels[i + 2]) > 30) differing++;
    return { differing, total: drawnPixels.length / 4 };
  });
  check(pixels.differing > pixels.total / 50, `only ${pixels.differing} of ${pixels.total} pixels drawn`);
} finally {
  await browser.close();
}
for (const f of failures) console.log('page: ' + f);
if (failures.length) process.exit(1);
console.log('page ok');
