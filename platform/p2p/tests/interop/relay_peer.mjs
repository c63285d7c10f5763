// Independent circuit-relay peer for the interoperability test, on 127.0.0.1. Modes:
//   relay               a relay server; reports {"event":"listening","peer","addr"}
//   listen <circuit>    listens through the relay at <circuit> (…/p2p/R/p2p-circuit); reports
//                       {"event":"reserved","peer","addr"} once its circuit address is known
// Both report every session frame they receive as {"event":"received","peer","data","clean"}.
// Exits when stdin closes or after 60 s.

if (typeof Promise.withResolvers !== 'function') {
  Promise.withResolvers = function withResolvers() {
    let resolve, reject
    const promise = new this((res, rej) => { resolve = res; reject = rej })
    return { promise, resolve, reject }
  }
}
const { createLibp2p } = await import('libp2p')
const { tcp } = await import('@libp2p/tcp')
const { noise } = await import('@chainsafe/libp2p-noise')
const { yamux } = await import('@chainsafe/libp2p-yamux')
const { identify } = await import('@libp2p/identify')
const { circuitRelayServer, circuitRelayTransport } = await import('@libp2p/circuit-relay-v2')

const SESION = '/tolvane/sesion/2.0.0'
const args = process.argv.slice(1)
const mode = args.find((a) => a === 'relay' || a === 'listen')
const say = (event) => process.stdout.write(JSON.stringify(event) + '\n')
const hex = (bytes) => Buffer.from(bytes).toString('hex')

const listen = ['/ip4/127.0.0.1/tcp/0']
if (mode === 'listen') listen.push(args[args.indexOf('listen') + 1])
const node = await createLibp2p({
  addresses: { listen },
  transports: [tcp(), circuitRelayTransport()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
  services: mode === 'relay' ? { identify: identify(), relay: circuitRelayServer() } : { identify: identify() },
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
}, { runOnLimitedConnection: true })

if (mode === 'relay') {
  say({ event: 'listening', peer: node.peerId.toString(), addr: node.getMultiaddrs()[0].toString() })
} else {
  const report = () => {
    const circuit = node.getMultiaddrs().find((a) => a.toString().includes('/p2p-circuit'))
    if (!circuit) return false
    say({ event: 'reserved', peer: node.peerId.toString(), addr: circuit.toString() })
    return true
  }
  if (!report()) {
    const onUpdate = () => { if (report()) node.removeEventListener('self:peer:update', onUpdate) }
    node.addEventListener('self:peer:update', onUpdate)
  }
}

const stop = async () => {
  await node.stop()
  process.exit(0)
}
process.stdin.on('end', stop)
process.stdin.resume()
setTimeout(stop, 60000)
