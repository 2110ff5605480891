# Sourced: the locale that Wine needs for code page 936 and Chinese file names.
BRANNOX_LOCALE=zh_CN.UTF-8
BRANNOX_LOCALE_GEN_LINE="zh_CN.UTF-8 UTF-8"

# True when the system has the locale (locale -a lists it as zh_CN.utf8).
brannox_locale_present() {
  locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'
}

# Stops the calling script, with the cause, when the locale is missing:
# without it Wine turns no Chinese file name into a Unix one, and tests fail
# far from the cause.
brannox_require_locale() {
  brannox_locale_present && return 0
  echo "locale $BRANNOX_LOCALE is missing: run scripts/setup.sh, which lists it in /etc/locale.gen and runs locale-gen" >&2
  exit 1
}
