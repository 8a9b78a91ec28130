// The bundled sample's own description run for 20 s and played once: its RaptorQ session loses
// 2 % of its packets, the first packets of some passes among them. Every pass is still a
// reception, so no file seems to wait longer between two starts than the capture makes it, and
// the Tests page passes every check of the stream.
import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import {
  api, browser, check, checkLine, checkRows, generateCapture, playedOnce, requireInterface, run, runChecksAgain, screenshot, startProgram,
  until,
} from './harness.mjs'

const root = join(import.meta.dirname, '..', '..')

run('browser_sample_passes', async () => {
  const shared = existsSync(join(root, '../shared/samples/nip/test-197/test-197.nif.xml'))
  const d = JSON.parse(readFileSync(join(root, 'tools/capgen/samples', shared ? 'nip-sample.json' : 'nip-sample-inline.json'), 'utf8'))
  d.duration_ms = 20000
  const { base } = await startProgram()
  await requireInterface(base)
  const ctx = await api(base, '/api/core/create_ctx', { name: 'Sample run for 20 s', pcap_file: generateCapture(d, { dataDir: root }),
    enable_loop: false, average_time_window_ms: 100, sample_rate: 50, max_storage_duration_s: 120 })
  await playedOnce(base, ctx, 'the capture played once', 40000)

  const { page, errors } = await browser()
  await page.goto(base + `/#/tests?ctx=${ctx}`)
  let rows = []
  await until(async () => {
    rows = await checkRows(page)
    if (rows.length >= 10 && rows.every((r) => r.status !== 'N/A')) return true
    await runChecksAgain(page)
    return false
  }, 'the checks of the sample')
  // The input, read to its end, says so; every check of the stream passes.
  const bad = rows.filter((r) => r.status !== 'PASS' &&
    !(r.name === 'Input is being read' && r.status === 'WARN' && r.details[0] === 'finished: read to its end'))
  check(!bad.length, 'every check passes on the sample run for 20 s: ' + bad.map(checkLine).join('; '))
  await screenshot(page, 'tests-sample-20s')
  check(errors.length === 0, 'no script error: ' + errors.join('; '))
})
