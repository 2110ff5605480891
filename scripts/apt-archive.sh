# Sourced: the Debian archive address as the host's apt is configured. The
# tree names no archive host of its own; a root made from here (debootstrap,
# mmdebstrap) uses what the host uses.

# "URI SUITE" for each pair the host's sources name, in apt's order: one-line
# sources (sources.list, *.list) and deb822 ones (*.sources).
apt_sources() {
  local list="" parts="" f
  eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
  for f in "$list" "$parts"/*.list; do
    [ -f "$f" ] || continue
    # deb [options] URI SUITE COMPONENT...
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" && NF >= 3 {print $2, $3}'
  done
  for f in "$parts"/*.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush(  i, j, n, m, u, s) {
        if (types ~ /(^| )deb( |$)/ && enabled != "no") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++) print u[i], s[j]
        }
        types = uris = suites = ""; enabled = "yes"
      }
      BEGIN { enabled = "yes" }
      /^#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = tolower($1); sub(/^[^:]*:[ \t]*/, "") }
      key == "types:" { types = $0 } key == "uris:" { uris = $0 }
      key == "suites:" { suites = $0 } key == "enabled:" { enabled = tolower($0) }
      END { flush() }' "$f"
  done
}

# debian_archive SUITE: the first archive the host's apt takes SUITE from.
# Fails, saying why, when there is none.
debian_archive() {
  local uri
  uri=$(apt_sources | awk -v s="$1" '$2 == s {print $1; exit}')
  if [ -z "$uri" ]; then
    echo "no Debian archive for $1 in the host's apt sources (sources.list, sources.list.d): add one and run again" >&2
    return 1
  fi
  echo "$uri"
}
