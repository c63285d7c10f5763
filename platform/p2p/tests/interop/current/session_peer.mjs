// Independent libp2p peer of a current release, for the session test. Listens on 127.0.0.1; checks
// that byte i of every bulk stream it receives is i % 251 and reports the count; dials the address
// given as the last-but-one argument and hands the number of bytes given last to one bulk stream
// in a single write, so that its multiplexer sends frames as large as the credit it holds. Once
// sent, it starts handling one more protocol, which it pushes to the peers it is connected to.
// Reports as JSON lines on stdout; exits when stdin closes or after 60 s.
// Runs behind prelude.mjs, with the packages of this directory.

const { multiaddr } = await import('@multiformats/multiaddr')
const { identifyPush } = await import('@libp2p/identify')

const BULK = '/tolvane-test/bulk/1.0.0'
const PUSHED = '/tolvane-test/empujado/1.0.0'
const target = multiaddr(process.argv[process.argv.length - 2])
const total = Number(process.argv[process.argv.length - 1])

const node = await loopbackNode({ identify: identify(), identifyPush: identifyPush() })

await node.handle(BULK, (stream) => reportBulk(stream))

say({ event: 'listening', peer: node.peerId.toString(), addr: node.getMultiaddrs()[0].toString() })

const bytes = bulkPattern(0, total)
try {
  const stream = await node.dialProtocol(target, BULK)
  if (!stream.send(bytes)) await stream.onDrain()
  await stream.close()
  say({ event: 'sent' })
  await node.handle(PUSHED, async (stream) => { stream.abort(new Error('not used')) })
} catch (err) {
  say({ event: 'error', message: String(err) })
}

stopOnStdinEnd(node, 60000)
