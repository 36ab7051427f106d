import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { memory_transport, set_transport, type MemoryTransport } from "../api/transport/bridge";
import { clear_cache } from "../api/transport/cache";
import { EXPORT_PART_CHARS, export_parts, write_export } from "./export";
import { EXPORT_FORMATS, prefixed_file_name, project_slug, split_content, table_export, table_writer } from "../lib/export_files";
import { reset_gateway_state } from "../api/transport/gateway";
import { NOTICE_EVENT, type Notice, type NoticeDetail } from "../lib/notices";

describe("project_slug", () => {
  it.each([
    ["Śląsk Shop", "slask-shop"],
    ["example.co.uk", "example"],
    ["shop.example.com", "shop"],
    ["https://www.Example.com/", "example-com"], // the trailing slash keeps the label
    ["https://www.example.com", "example"],
    ["Café  Crème!!", "cafe-creme"],
    ["shop2.example.de", "shop2"],
    ["example.com.br", "example"],
    ["192.168.1.10", "192-168-1-10"],
    ["---", ""],
    ["a".repeat(80), "a".repeat(64)],
  ])("%j gives %j", (text, slug) => {
    expect(project_slug(text)).toBe(slug);
  });

  it.each([
    ["slask-shop", "crawl.csv", "slask-shop-crawl.csv"],
    ["slask-shop", "Slask-Shop-crawl.csv", "Slask-Shop-crawl.csv"],
    ["slask-shop", "slask-shopping.csv", "slask-shop-slask-shopping.csv"],
    ["", "crawl.csv", "crawl.csv"],
    // Files a site serves under their own name keep it.
    ["example-site", "llms.txt", "llms.txt"],
    ["example-site", "llms-full.txt", "llms-full.txt"],
    ["example-site", "sitemap.xml", "sitemap.xml"],
    ["example-site", "robots.txt", "robots.txt"],
    ["example-site", "sitemap.xml.csv", "example-site-sitemap.xml.csv"],
  ])("slug %j and name %j give %j", (slug, name, expected) => {
    expect(prefixed_file_name(slug, name)).toBe(expected);
  });
});

describe("table_export", () => {
  const headers = ["URL", 'Say "hi"'];
  const rows = [["https://a.test/?a=1&b=<2>", 'it\'s "quoted", with comma'], ["line\nbreak", null], ["short"]];

  it("quotes every CSV cell, doubles inner quotes and ends without a line feed", () => {
    const csv = table_export("T", headers, rows, "csv");
    expect(csv).toMatchObject({ extension: "csv", mimeType: "text/csv;charset=utf-8" });
    expect(csv.content).toBe('"URL","Say ""hi"""\n"https://a.test/?a=1&b=<2>","it\'s ""quoted"", with comma"\n"line\nbreak",""\n"short"');
  });

  it("keeps text a spreadsheet would run as a formula as text, numbers as numbers", () => {
    const cells = [['=HYPERLINK("http://x.test")', "+1", "-2", "@SUM(A1)", "\tx", -3, "a=b"]];
    expect(table_export("T", [], cells, "csv").content).toBe('\n"\'=HYPERLINK(""http://x.test"")","\'+1","\'-2","\'@SUM(A1)","\'\tx","-3","a=b"');
  });

  it("keys JSON rows by the headers, missing cells null", () => {
    const json = table_export("T", headers, rows, "json");
    expect(json.mimeType).toBe("application/json;charset=utf-8");
    expect(JSON.parse(json.content)).toEqual([
      { URL: rows[0][0], 'Say "hi"': rows[0][1] },
      { URL: "line\nbreak", 'Say "hi"': null },
      { URL: "short", 'Say "hi"': null },
    ]);
    expect(json.content).toContain('\n  {\n    "URL"');
  });

  it("escapes every HTML cell and the title; xls is the bare table document", () => {
    const html = table_export(`Report <b>&'"`, headers, rows, "html");
    expect(html.mimeType).toBe("text/html;charset=utf-8");
    expect(html.content).toContain("<title>Report &lt;b&gt;&amp;&#39;&quot;</title>");
    expect(html.content).toContain("<h1>Report &lt;b&gt;&amp;&#39;&quot;</h1>");
    expect(html.content).toContain("<th>Say &quot;hi&quot;</th>");
    expect(html.content).toContain("<td>https://a.test/?a=1&amp;b=&lt;2&gt;</td><td>it&#39;s &quot;quoted&quot;, with comma</td>");
    expect(html.content).toMatch(/#17231d.*#ccd8d1.*#edf6f1/s);
    expect(html.content).not.toContain("<b>");

    const xls = table_export("T", headers, rows, "xls");
    expect(xls).toMatchObject({ extension: "xls", mimeType: "application/vnd.ms-excel;charset=utf-8" });
    expect(xls.content).toContain('<meta charset="utf-8">');
    expect(xls.content).not.toContain("<h1>");
    // The HTML parses back to the same cells.
    const doc = new DOMParser().parseFromString(xls.content, "text/html");
    expect([...doc.querySelectorAll("tbody tr")].map((tr) => [...tr.children].map((td) => td.textContent))).toEqual([
      [rows[0][0], rows[0][1]],
      ["line\nbreak", ""],
      ["short"],
    ]);
  });

  it("keeps formula-leading text as text in CSV and XLS, numbers as numbers", () => {
    const cells = [["=1+2", "-x", 5, -3, "plain"]];
    expect(table_export("T", ["a", "b", "c", "d", "e"], cells, "csv").content.split("\n")[1]).toBe(`"'=1+2","'-x","5","-3","plain"`);
    const xls = table_export("T", ["a", "b", "c", "d", "e"], cells, "xls").content;
    expect(xls).toContain(`<td style="mso-number-format:'\\@'">=1+2</td><td style="mso-number-format:'\\@'">-x</td><td>5</td><td>-3</td><td>plain</td>`);
  });
});

describe("table_writer", () => {
  const headers = ["URL", "Status"];
  const rows = [["https://a.test/", 200], ['=cmd "x"\n<b>', null], ["c", 3], ["d"]];

  it.each(EXPORT_FORMATS.map((f) => f.format))("%s: lines added in batches give the text of one table, empty or not", (format) => {
    const writer = table_writer("T <1>", headers, format);
    writer.add(rows.slice(0, 1));
    writer.add([]);
    writer.add(rows.slice(1, 3));
    writer.add(rows.slice(3));
    expect(writer.lines).toBe(4);
    expect(writer.finish()).toEqual(table_export("T <1>", headers, rows, format));
    expect(table_writer("T", headers, format).finish()).toEqual(table_export("T", headers, [], format));
  });

  it.each(EXPORT_FORMATS.map((f) => f.format))("%s: the parts taken along the way and the rest make the same text", (format) => {
    const writer = table_writer("T <1>", headers, format);
    const taken: string[] = [];
    for (const line of rows) {
      writer.add([line]);
      expect(writer.pending).toBeGreaterThan(0);
      taken.push(writer.take());
      expect(writer.pending).toBe(0);
    }
    expect(taken.join("") + writer.finish().content).toBe(table_export("T <1>", headers, rows, format).content);
  });

  it("writes JSON exactly as one stringify of the objects", () => {
    const objects = rows.map((r) => ({ URL: r[0], Status: r[1] ?? null }));
    expect(table_export("T", headers, rows, "json").content).toBe(JSON.stringify(objects, null, 2));
    expect(table_export("T", headers, [], "json").content).toBe("[]");
    expect(table_export("T", [], [[1]], "json").content).toBe(JSON.stringify([{}], null, 2));
  });
});

describe("split_content", () => {
  it.each([
    ["abcdefg", 3, undefined, ["abc", "def", "g"]],
    ["ab😀cd", 3, undefined, ["ab", "😀c", "d"]], // a surrogate pair stays whole
    ["😀😀", 1, undefined, ["😀", "😀"]],
    ["iVBORw0KGgoA/w==", 6, "base64", ["iVBO", "Rw0K", "GgoA", "/w=="]], // each part decodes on its own
    ["", 4, undefined, []],
  ] as const)("%j in parts of %i (%s)", (content, size, encoding, parts) => {
    expect(split_content(content, size, encoding)).toEqual(parts);
  });
});

describe("write_export", () => {
  let core: MemoryTransport;
  let notices: Notice[];
  let saveToDirectory: boolean;
  let dialogAnswer: string | null;
  const record = (e: Event) => notices.push((e as CustomEvent<NoticeDetail>).detail as Notice);

  beforeEach(() => {
    notices = [];
    reset_gateway_state();
    saveToDirectory = true;
    dialogAnswer = "/home/u/chosen.csv";
    window.addEventListener(NOTICE_EVENT, record);
    core = memory_transport({
      load_project_export_settings: () => ({ saveToDirectory, directory: "/exports" }),
      export_analysis_file: (args) => `/exports/${(args as { fileName: string }).fileName}`,
      save_export_file: () => dialogAnswer,
      begin_export_parts: () => "p".repeat(32),
      add_export_part: (args) => {
        const { index, content } = args as { index: number; content: string };
        if (content === "refused") throw new Error(`Export part ${index} refused; the export was dropped`);
        return 0;
      },
      drop_export_parts: () => null,
    });
    set_transport(core);
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify([{ id: 5, name: "", domain: "https://www.shop.example.com" }]), { status: 200 })),
    );
  });

  afterEach(() => {
    window.removeEventListener(NOTICE_EVENT, record);
    vi.unstubAllGlobals();
    clear_cache();
  });

  it("writes to the project's folder under the slugged name and offers to open it", async () => {
    expect(await write_export("5", "crawl.csv", "a,b")).toBe("/exports/shop-crawl.csv");
    expect(core.calls.at(-1)).toEqual({ command: "export_analysis_file", args: { projectId: "5", fileName: "shop-crawl.csv", content: "a,b" } });
    expect(notices).toHaveLength(1);
    expect(notices[0]).toMatchObject({ message: "Export completed successfully — saved to /exports/shop-crawl.csv", level: "success" });
    expect(notices[0].action?.label).toBe("Open");
    notices[0].action!.onClick();
    expect(core.opened).toEqual(["/exports/shop-crawl.csv"]);
  });

  it("falls back to the save dialog; a cancelled dialog answers '' with a warning", async () => {
    saveToDirectory = false;
    expect(await write_export("5", "shop-crawl.csv", "x")).toBe("/home/u/chosen.csv");
    expect(core.calls.at(-1)).toEqual({ command: "save_export_file", args: { fileName: "shop-crawl.csv", content: "x" } });
    dialogAnswer = null;
    expect(await write_export("5", "crawl.csv", "x")).toBe("");
    expect(notices.at(-1)).toEqual({ message: "Export cancelled.", level: "warning" });
  });

  it("on a host without dialogs, says where to set the export folder and sends no file", async () => {
    saveToDirectory = false;
    window.PELLARK_CONFIG = { gatewayOrigin: "https://gw.test", gatewayForward: "/gateway" };
    try {
      await expect(write_export("5", "crawl.csv", "x")).rejects.toThrow(
        "This host has no save dialog. Set an export folder for this project in Account → Projects → Project settings (Save exports directly to a folder), then export again.",
      );
      expect(core.calls.map((c) => c.command)).not.toContain("save_export_file");
      saveToDirectory = true;
      expect(await write_export("5", "crawl.csv", "x")).toBe("/exports/shop-crawl.csv");
    } finally {
      delete window.PELLARK_CONFIG;
    }
  });

  it("names the file without a slug when the project list cannot be read", async () => {
    vi.stubGlobal("fetch", vi.fn().mockRejectedValue(new TypeError("offline")));
    expect(await write_export("5", "crawl.csv", "x")).toBe("/exports/crawl.csv");
    // Read silently: no offline notice for the export.
    expect(notices.map((n) => n.level)).toEqual(["success"]);
  });

  it("turns a failure to open the written file into an error notice", async () => {
    core.open_path = async () => Promise.reject(new Error("No application opens this file"));
    await write_export("5", "crawl.csv", "x");
    notices[0].action!.onClick();
    await vi.waitFor(() => expect(notices.at(-1)).toEqual({ message: "No application opens this file", level: "error" }));
  });

  const commands = () => core.calls.map((c) => c.command);
  const sent = (command: string) => core.calls.filter((c) => c.command === command).map((c) => c.args as Record<string, unknown>);

  it("sends a content larger than one part in parts, then writes them with the rest", async () => {
    const content = "x".repeat(EXPORT_PART_CHARS - 1) + "😀" + "y".repeat(EXPORT_PART_CHARS) + "z";
    saveToDirectory = false;
    expect(await write_export("5", "crawl.csv", content)).toBe("/home/u/chosen.csv");
    const parts = sent("add_export_part");
    expect(parts.map((p) => [p.partsId, p.index])).toEqual([
      ["p".repeat(32), 0],
      ["p".repeat(32), 1],
    ]);
    const final = sent("save_export_file")[0];
    expect(final.partsId).toBe("p".repeat(32));
    expect(parts.map((p) => p.content).join("") + final.content).toBe(content);
    expect((parts[0].content as string).length).toBe(EXPORT_PART_CHARS - 1); // the pair went whole to the next part
    // The dialog is asked for only after the last part.
    expect(commands().indexOf("save_export_file")).toBeGreaterThan(commands().lastIndexOf("add_export_part"));
    expect(commands()).not.toContain("drop_export_parts");
  });

  it("writes parts made elsewhere; a cancelled dialog is cancelled, and the core has let them go", async () => {
    saveToDirectory = false;
    dialogAnswer = null;
    const parts = export_parts();
    await parts.add("a,b\n");
    await parts.add("1,2\n");
    expect(await write_export("5", "crawl.csv", "3,4", undefined, parts)).toBe("");
    expect(notices.at(-1)).toEqual({ message: "Export cancelled.", level: "warning" });
    expect(sent("add_export_part").map((p) => p.content)).toEqual(["a,b\n", "1,2\n"]);
    expect(sent("save_export_file")).toEqual([{ fileName: "shop-crawl.csv", content: "3,4", partsId: "p".repeat(32) }]);
    expect(commands()).not.toContain("drop_export_parts");
  });

  it("fails with the core's text when a part is refused, and asks for no file", async () => {
    const parts = export_parts();
    await parts.add("refused");
    await expect(parts.add("next")).rejects.toThrow("Export part 0 refused; the export was dropped");
    await expect(write_export("5", "crawl.csv", "rest", undefined, parts)).rejects.toThrow("Export part 0 refused");
    expect(commands()).not.toContain("export_analysis_file");
    expect(commands()).not.toContain("save_export_file");
    expect(notices).toEqual([]);
  });

  it("drops the parts when the export fails before the core is asked to write them", async () => {
    core = memory_transport({ begin_export_parts: () => "q".repeat(32), add_export_part: () => 1, drop_export_parts: () => null });
    set_transport(core);
    const parts = export_parts();
    await parts.add("a");
    await expect(write_export("5", "crawl.csv", "b", undefined, parts)).rejects.toThrow("Unknown command: load_project_export_settings");
    await vi.waitFor(() => expect(sent("drop_export_parts")).toEqual([{ partsId: "q".repeat(32) }]));
  });
});
