// Two independent libp2p nodes in one process on 127.0.0.1: the first sends the number of bytes
// given as the first argument on one stream to the second, which counts them. Prints one JSON
// line with the bytes received and the seconds from the first write to the last byte read.
// Runs behind the interop tests' prelude.mjs.

const PROTOCOL = '/bench/sink/1.0.0'
const total = Number(process.argv[process.argv.length - 1])
const options = () => ({
  addresses: { listen: ['/ip4/127.0.0.1/tcp/0'] },
  transports: [tcp()],
  connectionEncrypters: [noise()],
  streamMuxers: [yamux()],
})

const receiver = await createLibp2p(options())
const sender = await createLibp2p(options())
let received = 0
let finished
const done = new Promise((resolve) => { finished = resolve })
await receiver.handle(PROTOCOL, async ({ stream }) => {
  for await (const chunk of stream.source) received += chunk.byteLength
  finished()
})

const stream = await sender.dialProtocol(receiver.getMultiaddrs()[0], PROTOCOL)
const chunk = Buffer.alloc(256 * 1024, 0x5a)
const started = process.hrtime.bigint()
await stream.sink((async function * () {
  for (let sent = 0; sent < total; sent += chunk.byteLength) yield chunk.subarray(0, Math.min(chunk.byteLength, total - sent))
})())
await done
const seconds = Number(process.hrtime.bigint() - started) / 1e9
say({ event: 'done', bytes: String(received), seconds: String(seconds) })
await sender.stop()
await receiver.stop()
process.exit(0)
