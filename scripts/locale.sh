# Sourced: the locales that Wine needs. zh_CN.UTF-8 gives code page 936 and
# Chinese file names, the one everything runs under; en_US.UTF-8 and
# ja_JP.UTF-8 (code pages 1252 and 932, an English and a Japanese Windows)
# are the ones the language tests start Brannox.exe under.
BRANNOX_LOCALE=zh_CN.UTF-8
BRANNOX_LOCALES="zh_CN.UTF-8 en_US.UTF-8 ja_JP.UTF-8"

# The line of /etc/locale.gen that makes a locale.
brannox_locale_gen_line() { echo "$1 UTF-8"; }

# True when the C library can load the locale (so also one in LOCPATH).
brannox_locale_loads() {
  [ -z "$(LC_ALL=$1 locale 2>&1 >/dev/null)" ]
}

# True when the system has every one of them.
brannox_locale_present() {
  local l
  for l in $BRANNOX_LOCALES; do brannox_locale_loads "$l" || return 1; done
}

# Stops the calling script, with the cause, when a locale is missing:
# without zh_CN.UTF-8 Wine turns no Chinese file name into a Unix one, and
# without the others the language tests would run under another code page;
# either way tests fail far from the cause.
brannox_require_locale() {
  local l
  for l in $BRANNOX_LOCALES; do
    brannox_locale_loads "$l" && continue
    echo "locale $l is missing: run scripts/setup.sh, which lists it in /etc/locale.gen and runs locale-gen" >&2
    exit 1
  done
}
