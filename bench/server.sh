# Sourced by the benchmark scripts: installs the Debian packages named in BENCH_TOOLS (plus
# `time` and `openssl`), builds zorv and the bench server, makes a local CA, and starts the
# server twice on free loopback ports — plain HTTP and HTTPS with that CA. Sets build, out (a
# scratch folder), url (http), surl (https), cacert (the CA file) and zorv, and exports
# SSL_CERT_FILE so that zorv trusts the CA; the servers and the folder go on exit.
for p in $BENCH_TOOLS openssl; do
  command -v "$p" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p" >/dev/null
done
[ -x /usr/bin/time ] || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
build=$(realpath "${ZORV_BUILD_DIR:-build}")
cmake --build "$build" --target zorv zorv-bench-server -j"$(nproc)" >/dev/null
out=$(mktemp -d "${TMPDIR:-/tmp}/zorv-bench.XXXXXX")
servers=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$out"' EXIT

# The CA signs one certificate for 127.0.0.1; P-256 keys, as a service would use.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$out/ca.key" \
  -out "$out/ca.pem" -days 2 -subj /CN=zorv-bench-ca \
  -addext basicConstraints=critical,CA:TRUE >/dev/null 2>&1
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$out/key.pem" \
  -out "$out/cert.csr" -subj /CN=127.0.0.1 >/dev/null 2>&1
openssl x509 -req -in "$out/cert.csr" -CA "$out/ca.pem" -CAkey "$out/ca.key" -days 2 \
  -out "$out/cert.pem" -extfile <(printf 'subjectAltName=IP:127.0.0.1\n') >/dev/null 2>&1
cacert=$out/ca.pem

# start_bench_server NAME [CERT KEY]: starts one server; its port goes to $out/NAME.port.
start_bench_server() {
  "$build/zorv-bench-server" bench "${@:2}" >"$out/$1.port" &
  servers+=($!)
  for _ in $(seq 100); do [ -s "$out/$1.port" ] && break; sleep 0.05; done
}
start_bench_server plain
start_bench_server tls "$out/cert.pem" "$out/key.pem"
url=http://127.0.0.1:$(awk '{print $2}' "$out/plain.port")
surl=https://127.0.0.1:$(awk '{print $2}' "$out/tls.port")
export HOME=$out ZORV_API_URL=$url ZORV_API_KEY=bench SSL_CERT_FILE=$cacert
zorv=$build/zorv

# connections BASE_URL: how many connections that server has accepted (this call's included).
connections() { curl -s --cacert "$cacert" "$1/connections"; }

# connections_of BASE_URL COMMAND...: runs COMMAND once (its output thrown away) and prints
# how many connections it opened to the server at BASE_URL.
connections_of() {
  local base=$1 before after
  shift
  before=$(connections "$base")
  "$@" >/dev/null 2>&1
  after=$(connections "$base")
  echo $((after - before - 1))
}

# cpu_of SERVER_INDEX COMMAND...: runs COMMAND once (output thrown away) and prints the CPU
# seconds it spent (user + system) and those the server (0: plain, 1: TLS) spent meanwhile.
# On a machine with few cores the server's share competes with the client for them.
cpu_of() {
  local pid=${servers[$1]} before spent tck
  shift
  tck=$(getconf CLK_TCK)
  before=$(awk '{print $14 + $15}' "/proc/$pid/stat")
  /usr/bin/time -o "$out/cpu" -f '%U %S' "$@" >/dev/null 2>&1
  spent=$(tail -1 "$out/cpu")
  awk -v c="$spent" -v b="$before" -v t="$tck" -v a="$(awk '{print $14 + $15}' "/proc/$pid/stat")" \
    'BEGIN { split(c, x, " "); printf "%.2f s + server %.2f s", x[1] + x[2], (a - b) / t }'
}

# The machine's speed drifts over seconds (a virtual machine shares its host), which skews a
# run that measures one command after the other. So each scenario runs in `rounds` rounds,
# each round measuring every command — both schemes — in turn; a command's figure is the
# median of its round medians.

# measure JSON_PREFIX RUNS HYPERFINE_ARGS... -- COMMANDS...: writes PREFIX.N.json per round.
measure() {
  local prefix=$1 n=$2
  shift 2
  local args=()
  while [ "$1" != -- ]; do
    args+=("$1")
    shift
  done
  shift
  for r in $(seq "$rounds"); do
    hyperfine "${args[@]}" --runs "$n" --export-json "$prefix.$r.json" "$@" >/dev/null 2>&1
  done
}

# median_of PREFIX I: the median over the rounds of command I's median, in seconds.
median_of() {
  jq -s --argjson i "$2" '[.[].results[$i].median] | sort | .[(length - 1) / 2 | floor]' "$1".*.json
}

# line PREFIX I BASE LABEL CONNECTIONS: one row: command I's median and its ratio to BASE (a
# command index, or a time in seconds written with a leading "=").
line() {
  local m base
  m=$(median_of "$1" "$2")
  case $3 in
    =*) base=${3#=} ;;
    *) base=$(median_of "$1" "$3") ;;
  esac
  printf '  %-44s %9.2f ms  %5.2f×  %3s connection(s)\n' "$4" "$(jq -n "$m*1000")" \
    "$(jq -n "$m/$base")" "$5"
}
