// Independent libp2p peer for the interoperability test. Listens on 127.0.0.1, dials the address
// given as the first argument, sends one session frame on a new stream and reports what it sees as
// JSON lines on stdout. Exits when stdin closes or after 30 s.
// Runs behind prelude.mjs, which brings createLibp2p, the transports, identify, say and hex.

const { multiaddr } = await import('@multiformats/multiaddr')

const SESION = '/tolvane/sesion/2.0.0'
const target = multiaddr(process.argv[process.argv.length - 1])

const node = await loopbackNode({ identify: identify() })

node.addEventListener('peer:identify', (evt) => {
  const d = evt.detail
  say({
    event: 'identify',
    peer: d.peerId.toString(),
    agentVersion: d.agentVersion,
    protocolVersion: d.protocolVersion,
    protocols: d.protocols,
    listenAddrs: d.listenAddrs.map((a) => a.toString()),
  })
})

await node.handle(SESION, async ({ stream, connection }) => {
  const chunks = []
  let clean = true
  try {
    for await (const chunk of stream.source) chunks.push(chunk.subarray())
  } catch (err) {
    clean = false
  }
  say({ event: 'received', peer: connection.remotePeer.toString(), data: hex(Buffer.concat(chunks)), clean })
  await stream.close().catch(() => {})
})

say({ event: 'listening', peer: node.peerId.toString(), addr: node.getMultiaddrs()[0].toString() })

try {
  const stream = await node.dialProtocol(target, SESION)
  const body = Buffer.from('desde-js')
  const frame = Buffer.alloc(4 + body.length)
  frame.writeUInt32BE(body.length, 0)
  body.copy(frame, 4)
  await stream.sink([frame])
  say({ event: 'sent', protocol: stream.protocol })
} catch (err) {
  say({ event: 'error', message: String(err) })
}

stopOnStdinEnd(node, 30000)
