// Independent libp2p peer for the bulk transfer test. Listens on 127.0.0.1; checks that byte i of
// every bulk stream it receives is i % 251 and reports the count; dials the address given as the
// last-but-one argument and sends the number of bytes given last, in the same pattern. Reports as
// JSON lines on stdout; exits when stdin closes or after 60 s.
// Runs behind prelude.mjs.

const { multiaddr } = await import('@multiformats/multiaddr')

const BULK = '/tolvane-test/bulk/1.0.0'
const target = multiaddr(process.argv[process.argv.length - 2])
const total = Number(process.argv[process.argv.length - 1])

const node = await createLibp2p({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
})

await node.handle(BULK, async ({ stream }) => {
  let received = 0
  let intact = true
  try {
    for await (const chunk of stream.source) {
      const bytes = chunk.subarray()
      for (let i = 0; i < bytes.length; ++i) if (bytes[i] !== (received + i) % 251) intact = false
      received += bytes.length
    }
  } catch (err) {
    intact = false
  }
  say({ event: 'received', bytes: String(received), intact })
})

say({ event: 'listening', peer: node.peerId.toString(), addr: node.getMultiaddrs()[0].toString() })

const pattern = (from, n) => {
  const bytes = Buffer.alloc(n)
  for (let i = 0; i < n; ++i) bytes[i] = (from + i) % 251
  return bytes
}
try {
  const stream = await node.dialProtocol(target, BULK)
  await stream.sink((async function * () {
    for (let sent = 0; sent < total; sent += 65536) yield pattern(sent, Math.min(65536, total - sent))
  })())
  say({ event: 'sent' })
} catch (err) {
  say({ event: 'error', message: String(err) })
}

stopOnStdinEnd(node, 60000)
