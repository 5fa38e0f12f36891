import { describe, expect, it } from "vitest";
import { filterRows, rowKey } from "./filter";
import type { PortEntry } from "./records";

function row(fields: Partial<PortEntry>): PortEntry {
  return {
    port: 0,
    addrs: ["127.0.0.1"],
    pid: null,
    process: null,
    cmdline: null,
    user: null,
    container: null,
    started: null,
    ...fields,
  };
}

const ROWS: PortEntry[] = [
  row({ port: 22, pid: 812, process: "sshd", cmdline: "/usr/sbin/sshd", user: "root" }),
  row({ port: 80, pid: 3071, process: "nginx", cmdline: "/usr/sbin/nginx", user: "www-data" }),
  row({
    port: 3000,
    pid: 4410,
    process: "node",
    cmdline: "/home/ana/.nvm/versions/node/v20.11.0/bin/node",
    user: "ana",
  }),
  row({ port: 5432, pid: null, user: "postgres" }),
  row({ port: 631 }),
  row({ port: 8080, pid: 900, process: "Java", cmdline: null, user: "ana" }),
  row({
    port: 8443,
    container: { id: "c0ffee", name: "Web-Proxy", image: "registry.example/Caddy:2", privatePort: 443 },
  }),
];

const ports = (rows: PortEntry[]) => rows.map((r) => r.port);

describe("the ports filter", () => {
  it.each([
    ["an empty filter lets every row through", "", [22, 80, 3000, 5432, 631, 8080, 8443]],
    ["blanks alone let every row through", "   ", [22, 80, 3000, 5432, 631, 8080, 8443]],
    ["30 finds port 3000 and a pid starting with 30", "30", [80, 3000]],
    ["80 finds ports 80 and 8080 by their starts", "80", [80, 8080]],
    [" 80 with blanks matches like 80", " 80 ", [80, 8080]],
    ["digits never look inside a number", "43", []],
    ["digits look at a pid's start", "44", [3000]],
    ["a null pid never matches digits", "5", [5432]],
    ["letters find a process name", "node", [3000]],
    ["letters in any case find a process name", "jAVA", [8080]],
    ["letters find a command line", "nvm", [3000]],
    ["letters find a user", "postgres", [5432]],
    ["letters find a user in capitals", "WWW-DATA", [80]],
    ["letters find a container's name in any case", "web-proxy", [8443]],
    ["letters find a container's image in any case", "caddy", [8443]],
    ["a filter mixing digits and letters reads as letters", "v20", [3000]],
    ["null fields never match", "null", []],
    ["nothing matches a stranger", "mysqld", []],
  ])("%s", (_name, filter, expected) => {
    expect(ports(filterRows(ROWS, filter))).toEqual(expected);
  });
});

describe("row keys", () => {
  it.each([
    ["the port and the pid", row({ port: 3000, pid: 4410, user: "ana" }), "3000:4410"],
    ["the user when the pid is null", row({ port: 5432, user: "postgres" }), "5432:postgres"],
    ["nothing after the colon without either", row({ port: 631 }), "631:"],
    ["pid 0 is a pid", row({ port: 1, pid: 0 }), "1:0"],
  ])("%s", (_name, entry, key) => {
    expect(rowKey(entry)).toBe(key);
  });
});
