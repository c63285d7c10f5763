// Independent libp2p peer for the bulk transfer test. Listens on 127.0.0.1; checks that byte i of
// every bulk stream it receives is i % 251 and reports the count; dials the address given as the
// last-but-one argument and sends the number of bytes given last, in the same pattern. Reports as
// JSON lines on stdout; exits when stdin closes or after 60 s.
// Runs behind prelude.mjs.

const { multiaddr } = await import('@multiformats/multiaddr')

const BULK = '/tolvane-test/bulk/1.0.0'
const target = multiaddr(process.argv[process.argv.length - 2])
const total = Number(process.argv[process.argv.length - 1])

const node = await loopbackNode()

await node.handle(BULK, ({ stream }) => reportBulk(stream.source))

say({ event: 'listening', peer: node.peerId.toString(), addr: node.getMultiaddrs()[0].toString() })

try {
  const stream = await node.dialProtocol(target, BULK)
  await stream.sink((async function * () {
    for (let sent = 0; sent < total; sent += 65536) yield bulkPattern(sent, Math.min(65536, total - sent))
  })())
  say({ event: 'sent' })
} catch (err) {
  say({ event: 'error', message: String(err) })
}

stopOnStdinEnd(node, 60000)
