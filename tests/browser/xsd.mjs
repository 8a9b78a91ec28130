// The validation page reports the errors of an invalid document with their lines, as the API
// does, and jumps to the line in the editor; a schema set not in place is said to be missing.
import { readFileSync } from 'node:fs'
import { api, browser, check, requireInterface, requireRoutes, run, screenshot, startProgram } from './harness.mjs'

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
