// The ports records as `ports_scan` answers them (the native side's PortEntry).

export interface PortContainer {
  id: string;
  name: string;
  image: string;
  privatePort: number;
}

export interface PortEntry {
  port: number;
  addrs: string[];
  pid: number | null;
  process: string | null;
  cmdline: string | null;
  user: string | null;
  // This platform's scanner always sends null; other scanners name the container.
  container: PortContainer | null;
}
