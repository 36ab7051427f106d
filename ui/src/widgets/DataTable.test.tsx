import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { DataTable, type Column, type TableQuery } from "./DataTable";

interface Row {
  url: string;
  status: number;
}

const COLUMNS: Column<Row>[] = [
  { key: "url", label: "URL" },
  { key: "status", label: "Status", numeric: true },
];

const make = (n: number): Row[] => Array.from({ length: n }, (_, i) => ({ url: `https://site.test/p${i + 1}`, status: i % 2 ? 404 : 200 }));

const urls = () =>
  within(screen.getAllByRole("rowgroup")[1])
    .queryAllByRole("row")
    .map((r) => r.firstElementChild!.textContent);
const footer = () => screen.getByText(/ of \d+|0 items/).textContent;

function Client({ rows, pageSizes }: { rows: Row[]; pageSizes?: number[] }) {
  return <DataTable title="Pages" columns={COLUMNS} rows={rows} rowKey={(r) => r.url} searchText={(r) => r.url} pageSizes={pageSizes} />;
}

describe("DataTable, client paging", () => {
  it("pages, sorts with labelled buttons and returns to page 1 on a sort", async () => {
    const user = userEvent.setup({ delay: null });
    render(<Client rows={make(25)} />);
    expect(footer()).toBe("1–10 of 25");
    expect(screen.getByText("1 / 3")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Previous page" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Next page" }));
    await user.click(screen.getByRole("button", { name: "Next page" }));
    expect(footer()).toBe("21–25 of 25");
    expect(urls()).toHaveLength(5);
    expect(screen.getByRole("button", { name: "Next page" })).toBeDisabled();

    await user.click(screen.getByRole("button", { name: "Sort by Status" }));
    expect(footer()).toBe("1–10 of 25");
    const sorted = screen.getByRole("button", { name: "Sort by Status, currently ascending" });
    expect(urls()[0]).toBe("https://site.test/p1");
    await user.click(sorted);
    expect(screen.getByRole("button", { name: "Sort by Status, currently descending" })).toBeInTheDocument();
    expect(urls()[0]).toBe("https://site.test/p2"); // a 404
    await user.click(screen.getByRole("button", { name: "Sort by URL" }));
    // Natural order of numbers inside text: p2 before p10.
    expect(urls().slice(0, 3)).toEqual(["https://site.test/p1", "https://site.test/p2", "https://site.test/p3"]);
    expect(screen.getByRole("button", { name: "Sort by Status" })).toBeInTheDocument();
  });

  it("searches case-insensitively and goes back to page 1 when the search, size or rows change", async () => {
    const user = userEvent.setup({ delay: null });
    const { rerender } = render(<Client rows={make(25)} pageSizes={[5, 25]} />);
    await user.click(screen.getByRole("button", { name: "Next page" }));
    expect(footer()).toBe("6–10 of 25");
    await user.type(screen.getByRole("searchbox", { name: "Search" }), "P2");
    expect(footer()).toBe("1–5 of 7"); // p2, p20…p25
    await user.clear(screen.getByRole("searchbox"));

    await user.click(screen.getByRole("button", { name: "Next page" }));
    await user.click(screen.getByRole("combobox", { name: "Rows per page" }));
    await user.click(screen.getByRole("option", { name: "25" }));
    expect(footer()).toBe("1–25 of 25");

    await user.click(screen.getByRole("combobox", { name: "Rows per page" }));
    await user.click(screen.getByRole("option", { name: "5" }));
    await user.click(screen.getByRole("button", { name: "Next page" }));
    rerender(<Client rows={make(12)} pageSizes={[5, 25]} />);
    expect(footer()).toBe("1–5 of 12");

    rerender(<Client rows={[]} pageSizes={[5, 25]} />);
    expect(footer()).toBe("0 items");
    expect(screen.getByText("1 / 1")).toBeInTheDocument();
  });

  it("keeps an initial sort and shows cells as text", () => {
    const rows = [
      { url: "<b>x</b>", status: 1 },
      { url: "a", status: 3 },
    ];
    render(<DataTable columns={COLUMNS} rows={rows} rowKey={(r) => r.url} initialSort={{ key: "status", direction: "descending" }} />);
    expect(urls()).toEqual(["a", "<b>x</b>"]);
    expect(document.querySelector("td b")).toBeNull();
  });
});

describe("DataTable, server paging", () => {
  it("shows the rows it is given and reports page, size, sort and search to its owner", async () => {
    const user = userEvent.setup({ delay: null });
    const queries: TableQuery[] = [];
    function Owner() {
      const [query, setQuery] = useState<TableQuery | null>(null);
      const page = query?.page ?? 1;
      const size = query?.pageSize ?? 10;
      const rows = make(45).slice((page - 1) * size, page * size);
      return (
        <DataTable
          columns={COLUMNS}
          rows={rows}
          rowKey={(r) => r.url}
          searchable
          server={{
            total: 45,
            onQueryChange: (q) => {
              queries.push(q);
              setQuery(q);
            },
          }}
        />
      );
    }
    render(<Owner />);
    expect(queries).toEqual([]);
    await user.click(screen.getByRole("button", { name: "Next page" }));
    expect(queries.at(-1)).toEqual({ page: 2, pageSize: 10, sort: null, search: "" });
    // New rows for the new page do not send it back to page 1.
    expect(footer()).toBe("11–20 of 45");
    expect(urls()[0]).toBe("https://site.test/p11");

    await user.click(screen.getByRole("button", { name: "Sort by URL" }));
    expect(queries.at(-1)).toMatchObject({ page: 1, sort: { key: "url", direction: "ascending" } });
    await user.click(screen.getByRole("button", { name: "Next page" }));
    await user.type(screen.getByRole("searchbox"), "q");
    expect(queries.at(-1)).toMatchObject({ page: 1, search: "q" });
  });

  it("does not sort or filter the owner's rows itself", async () => {
    const user = userEvent.setup({ delay: null });
    const onQueryChange = vi.fn();
    const rows = [
      { url: "b", status: 1 },
      { url: "a", status: 2 },
    ];
    render(<DataTable columns={COLUMNS} rows={rows} rowKey={(r) => r.url} server={{ total: 2, onQueryChange }} />);
    await user.click(screen.getByRole("button", { name: "Sort by URL" }));
    expect(urls()).toEqual(["b", "a"]);
    expect(onQueryChange).toHaveBeenCalledTimes(1);
  });
});
