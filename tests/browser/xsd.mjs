// The validation page reports the errors of an invalid document with their lines, as the API
// does, and jumps to the line in the editor; a schema set not in place is said to be missing.
import { spawnSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { api, browser, check, log, requireInterface, requireRoutes, run, screenshot, startProgram } from './harness.mjs'

// "Detect" over the public samples: the set is chosen by the root element's namespace, whatever
// namespace is declared first, and whatever a comment before the root says.
const samples = new URL('../../../shared/samples/', import.meta.url)
const detected = [
  ...['G1', 'G2', 'G4', 'G7', 'G10', 'G15', 'H1'].map((g) => [`dash/example_${g}.mpd`, 'validate_dashmpd2011']),
  ['dvbi/example_2023_199e29b.xml', 'validate_sl_dvbi_a177r5'],
  ['dvbi/drm_2024_cebf7d4.xml', 'validate_sl_dvbi_a177r6'],
  ['dvbi/example_availability_2024_752aaff.xml', 'validate_sl_dvbi_a177r6'],
  ['dvbi/regions_2024_3363d92.xml', 'validate_sl_dvbi_a177r6'],
  ['dvbi/example_2025_8fdd279.xml', 'validate_sl_dvbi_a177r7'],
  ['dvbi/prominence_2026_7fb557e.xml', 'validate_sl_dvbi_a177r7'],
  ['dvbi/slepr-master_2023_fa8f11a.xml', 'validate_slep_dvbi_a177r5'],
  ['dvbi/slepr-master_2024_bd6fcae.xml', 'validate_slep_dvbi_a177r6'],
  ['tva/nownext_2024_b3c0b15.xml', 'validate_tvamain_dvbi_a177r6'],
  ['nip/test-197/test-197.sif.xml', 'validate_nip0175r7'],
]
const commentedRoot = `<?xml version="1.0"?>
<!-- <ServiceList xmlns="urn:dvb:metadata:servicediscovery:2023"> -->
<?editor keep?>
<ServiceList xmlns:tva="urn:tva:metadata:2024" xmlns="urn:dvb:metadata:servicediscovery:2025"/>
`

const route = 'validate_dashmpd2011'
const invalid = `<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" profiles="urn:mpeg:dash:profile:isoff-live:2011"
     type="static" minBufferTime="PT2S" mediaPresentationDuration="PT10S">
  <Period id="1">
    <AdaptationSet mimeType="video/mp4">
      <NotAnElement/>
      <Representation id="v1" bandwidth="not-a-number"/>
    </AdaptationSet>
  </Period>
</MPD>
`

run('browser_xsd', async () => {
  const { base } = await startProgram()
  await requireInterface(base)
  await requireRoutes(base, ['/api/xsd/' + route], 'validation page')
  const want = await api(base, '/api/xsd/' + route, { xml: invalid })
  check(want.success === false && want.errors.length > 0, 'the API finds the document invalid')
  if (want.errors.every((e) => /failed to load|Failed to locate|Fail to parse the XSD/i.test(e.message) && e.line == null)) {
    throw new Error('the DASH-MPD schema did not load: ' + want.errors[0].message)
  }

  const { page, errors } = await browser()
  await page.goto(base + '/#/xsd')
  await page.waitForSelector(`[data-test=schema-select] option[value=${route}]`, { state: 'attached' })
  await page.selectOption('[data-test=schema-select]', route)
  await page.fill('[data-test=editor]', invalid)
  await page.click('[data-test=validate]')
  await page.waitForSelector('[data-test=invalid]')
  const rows = await page.$$eval('[data-test=error-row]', (els) => els.map((e) => e.dataset.line))
  check(rows.length === want.errors.length, `${rows.length} errors shown, ${want.errors.length} answered`)
  check(rows.join(',') === want.errors.map((e) => (e.line == null ? '' : String(e.line))).join(','), 'the lines shown are the lines answered')
  const first = want.errors.find((e) => e.line != null)
  check(first && first.line >= 1 && first.line <= invalid.split('\n').length, 'an error names a line of the document')

  // Clicking an error selects its line in the editor.
  await page.click(`[data-test=error-row][data-line="${first.line}"]`)
  const selected = await page.$eval('[data-test=editor]', (t) => t.value.slice(0, t.selectionStart).split('\n').length)
  check(selected === first.line, `the editor is on line ${selected}, the error on line ${first.line}`)
  await screenshot(page, 'xsd')

  // A set that is not in place is said to be missing, not the document to be invalid; the choice
  // list tells the sets in place from the others.
  const sets = await api(base, '/api/xsd/schema_sets')
  const absent = sets.find((x) => !x.installed)
  check(absent && sets.find((x) => x.name === route)?.installed, 'the shared folder installs the DASH set and not every set')
  const groupOf = (name) => page.$eval(`[data-test=schema-select] option[value=${name}]`, (o) => o.parentElement.label)
  check(await groupOf(route) === 'Installed here' && await groupOf(absent.name) === 'Not installed here', 'the choice list groups the sets')
  await page.selectOption('[data-test=schema-select]', absent.name)
  await page.click('[data-test=validate]')
  const missing = await page.locator('[data-test=schema-missing]').innerText()
  check(missing.includes(`Schema set ${absent.set} is not installed here`), 'the missing set is named: ' + missing)
  check(await page.locator('[data-test=invalid]').count() === 0, 'the document is not called invalid')
  await screenshot(page, 'xsd-missing')

  // A file stored in UTF-16 (either byte order, with its byte order mark or without) or in
  // ISO-8859-1, opened on the page: the page reads it as the text it holds, and the verdict and
  // reports are xmllint's on the file.
  const dir = mkdtempSync(join(tmpdir(), 'skerrow-xsd-encodings-'))
  const xsd = join(process.env.SKERROW_XSD_DIR ?? '', 'DASH-MPD', 'DASH-MPD.xsd')
  const declared = (encoding, text) => text.replace(/^<\?xml[^>]*\?>/, `<?xml version="1.0" encoding="${encoding}"?>\n<!-- café -->`)
  const mpd = readFileSync(new URL('dash/example_G1.mpd', samples), 'utf8')
  const bogus = mpd.replace('type="static"', 'type="bogus"')
  const utf16le = (text) => Buffer.from(text, 'utf16le')
  const stored = [
    ['UTF-16, little endian, valid', declared('UTF-16', mpd), (t) => utf16le('\ufeff' + t)],
    ['UTF-16, big endian, invalid', declared('UTF-16', bogus), (t) => utf16le('\ufeff' + t).swap16()],
    ['UTF-16 without byte order mark, big endian, invalid', declared('UTF-16', bogus), (t) => utf16le(t).swap16()],
    ['ISO-8859-1, invalid', declared('ISO-8859-1', bogus), (t) => Buffer.from(t, 'latin1')],
  ]
  for (const [what, text, encode] of stored) {
    const file = join(dir, `example_G1-${stored.findIndex((x) => x[0] === what)}.mpd`)
    writeFileSync(file, encode(text))
    const lint = spawnSync('xmllint', ['--noout', '--nonet', '--schema', xsd, file], { encoding: 'utf8' })
    if (lint.error) { log(`no xmllint: the file (${what}) is judged by the API instead`) }
    const lintValid = lint.error ? (await api(base, '/api/xsd/' + route, { xml: text })).success : lint.status === 0
    const lintLines = lint.error ? null : [...lint.stderr.matchAll(/^[^\n]*?:(\d+): [^\n]*Schemas validity error : /gm)].map((m) => m[1])
    await page.selectOption('[data-test=schema-select]', route)
    await page.fill('[data-test=editor]', '')
    await page.setInputFiles('[data-test=upload]', file)
    // The page reads the file as it comes.
    await page.waitForFunction(() => document.querySelector('[data-test=editor]').value !== '')
    const shownText = await page.inputValue('[data-test=editor]')
    check(shownText === text, `the page reads the file (${what}) as the text it holds: ${JSON.stringify(shownText.slice(0, 80))}`)
    await page.click('[data-test=validate]')
    await page.waitForSelector(lintValid ? '[data-test=valid]' : '[data-test=invalid]')
    if (!lintValid && lintLines) {
      const shown = await page.$$eval('[data-test=error-row]', (els) => els.map((e) => e.dataset.line))
      check(shown.join(',') === lintLines.join(','), `the errors of the file (${what}) are xmllint's: lines ${shown} and ${lintLines}`)
    }
  }
  rmSync(dir, { recursive: true, force: true })
  await screenshot(page, 'xsd-stored-encoding')

  const documents = detected.map(([file, want]) => [file, readFileSync(new URL(file, samples), 'utf8'), want])
  documents.push(['a commented-out root', commentedRoot, 'validate_sl_dvbi_a177r7'])
  for (const [what, text, want] of documents) {
    await page.selectOption('[data-test=schema-select]', route === want ? 'validate_nip0175r4' : route)
    await page.fill('[data-test=editor]', text)
    await page.click('[data-test=detect]')
    const got = await page.inputValue('[data-test=schema-select]')
    check(got === want, `Detect on ${what}: ${got}, not ${want}`)
  }
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
