// An extension's background script as a TypeScript user writes it; it must type-check under --strict,
// and the lines marked below must not.
import * as quillorchard from "quillorchard";
import { QuillorchardClient, type NativeRuntime, type XhrEvent } from "quillorchard";

quillorchard.addListener("xhr", (event: XhrEvent) => {
  const data = event.data;
  if (data && "readyState" in data && data.readyState === 4 && "responseData" in data) {
    console.log(event.id, data.status, data.responseData.length);
  }
});
quillorchard.addListener("download", async (event) => {
  console.log("error" in event ? event.error : event.filename);
});

export async function run(runtime: NativeRuntime): Promise<void> {
  const reply = await quillorchard.sendNativeMessage({ method: "getPlatForm" });
  if ("platform" in reply) {
    console.log(reply.platform.toUpperCase());
  }
  const response = await quillorchard.request(
    { url: "https://example.org/", method: "POST", data: "aGk=", headers: { "Content-Type": "text/plain" } },
    { onProgress: ({ loaded, total }) => console.log(loaded / total) },
  );
  const body: Uint8Array = response.body;
  console.log(response.status, response.headers["content-type"], body.byteLength);
  const { filename } = await quillorchard.download("https://example.org/report.pdf", "report.pdf");
  const { clicked } = await quillorchard.notify({ title: "Done", message: filename });
  console.log(clicked === null ? "cleared" : clicked);

  const client = new QuillorchardClient(runtime);
  await client.sendNativeMessage({ method: "poll", ack: 3, wait: 25000 });
  client.disconnect();

  // @ts-expect-error an xhr needs an id
  await quillorchard.sendNativeMessage({ method: "xhr", details: { url: "https://example.org/" } });
  // @ts-expect-error there is no such event
  quillorchard.addListener("progress", () => {});
  // @ts-expect-error a notification needs its message
  await quillorchard.notify({ title: "Done" });
}
