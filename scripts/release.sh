#!/usr/bin/env bash
# Makes a release in one command: builds SetupDownload.exe in a clean build directory of its own,
# writes the settings from the two setup files, stamps them into a copy, checks the copy with
# `stamp.py --show` and `--check`, signs it with osslsigncode and verifies the signature.
# Only the commit checked out goes into it: its files are taken as its blobs hold them (no Git
# attribute, filter or configuration applies) and checked against its tree, and its own build
# files and tools build, stamp and check the exe in an environment of their own (no variable of
# the caller's reaches them).
#
#   scripts/release.sh --host HOST[:PORT] --nomik30 FILE [--nomik30-token TOKEN]
#                      --orvanepro FILE [--orvanepro-token TOKEN] --out DIR
#                      [--pkcs12 FILE --pass-file FILE [--ca-file PEM]]
#                      [--timestamp URL [--tsa-ca-file PEM]] [--company NAME]
#                      [--version A.B.C.D] [--new-tokens] [--jobs N]
#
# DIR (new, or an empty folder) receives SetupDownload.exe, settings.ini (the record of what was
# stamped; it is not shipped), files/ (each setup file named by its token, to publish) and
# SHA256SUMS (the exe and both setup files, under the names the program gives them, and files/).
# The ledger releases.tsv in DIR's folder lists every release made there (tools/ledger.py): a
# file without a token given keeps the one the ledger lists for the same bytes (--new-tokens:
# never) or gets a new one; a token it lists for other bytes is refused. The version is
# --version or the next build number after the ledger's last (1.0.0.1, 1.0.0.2, ...). The code
# signature is verified against --ca-file or the system's CAs, the time stamp against
# --tsa-ca-file or the system's CAs: neither root vouches for the other's job. Without --pkcs12
# the exe is stamped and unsigned. Every mistake ends with one line naming it and exit status 2,
# and DIR and the ledger are left as they were: the release is made in a folder beside DIR and
# renamed to DIR at the end. Exit status 1 when the build itself fails.
# The exe is always built here, from the commit, with --jobs N compile jobs (default: all cores).
# A setup file that changes before the release is done stops it: the exe accepts only the bytes
# stamped. For the tests only: SD_RELEASE_TRIAL_EXE names a built exe to take through every step
# but signing instead of building; a trial signs only the probe, ships nothing, leaves DIR as it was.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)"
me=release.sh

die() {
  echo "$me: $*" >&2
  exit 2
}
warn() { echo "$me: warning: $*" >&2; }
# The first line of a tool's log that says what went wrong.
reason_in() { grep -iE 'error|unable|failure|failed|wrong' "$1" | grep -vx -m1 'Failed' || echo "see its output"; }

# --- the command line -----------------------------------------------------------------------

declare -A opt=()
value_options=" host nomik30 nomik30-token orvanepro orvanepro-token out pkcs12 pass-file timestamp ca-file tsa-ca-file company version jobs "
flag_options=" new-tokens "
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    --*=*) name="${1%%=*}" value="${1#*=}" shift_by=1 ;;
    --*) if [[ "$flag_options" == *" ${1#--} "* ]]; then
           name="${1#--}"
           [ -z "${opt[$name]+x}" ] || die "--$name: given twice"
           opt[$name]=1
           shift
           continue
         fi
         name="$1" value="${2-}" shift_by=2 ;;
    *) die "$1: not an option (see --help)" ;;
  esac
  name="${name#--}"
  [[ "$value_options" == *" $name "* ]] || die "--$name: unknown option (see --help)"
  [ -z "${opt[$name]+x}" ] || die "--$name: given twice"
  [ "$shift_by" = 1 ] || [ $# -ge 2 ] || die "--$name: needs a value"
  [ -n "$value" ] || die "--$name: empty value"
  [[ "$value" != -* ]] || die "--$name: needs a value, not $value"
  opt[$name]="$value"
  shift "$shift_by"
done
for name in host nomik30 orvanepro out; do
  [ -n "${opt[$name]+x}" ] || die "--$name is missing (see --help)"
done
host="${opt[host]}" out="${opt[out]}"
pkcs12="${opt[pkcs12]-}" pass_file="${opt[pass-file]-}" timestamp="${opt[timestamp]-}" ca_file="${opt[ca-file]-}"
tsa_ca_file="${opt[tsa-ca-file]-}" jobs="${opt[jobs]-$(nproc)}"
# res/CMakeLists.txt's default: a build for no vendor in particular.
company="${opt[company]-Unnamed vendor}"
# What osslsigncode verifies against without a CA file of the vendor's: the system's CAs.
system_cas=/etc/ssl/certs/ca-certificates.crt
[[ "$jobs" =~ ^[1-9][0-9]{0,2}$ ]] || die "--jobs $jobs: must be a number of compile jobs, 1 to 999"
trial="${SD_RELEASE_TRIAL_EXE:-}"
work="$(mktemp -d)" password="$work/password"
trap 'rm -rf "$work"' EXIT

# What Git, the build and the commit's tools see of this machine: these variables and no other,
# so nothing the caller sets (CXXFLAGS, CMAKE_*, PYTHONPATH, GIT_*, SOURCE_DATE_EPOCH, ...)
# reaches what is shipped. Only the system's own programs: no folder of the caller's on PATH.
mkdir "$work/home"
clean_env=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/home" LANG=C.UTF-8 TZ=UTC)
clean() { "${clean_env[@]}" "$@"; }
# Git without the system's or the caller's configuration, and objects as stored (no replace refs).
git_env=(GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null GIT_ATTR_NOSYSTEM=1 GIT_NO_REPLACE_OBJECTS=1)
checkout_git() { clean "${git_env[@]}" git -C "$root" "$@"; }
# A repository of the release's own, borrowing the checkout's objects: there no configuration,
# attribute or hook of the checkout applies either.
own_git() { clean "${git_env[@]}" GIT_DIR="$work/git" "$@"; }
# The commit's tools, as they lie in its files. Not -I: it would drop the tool's own folder, where
# the modules it imports are, from the path; -E and -s keep out PYTHON* and the user's site.
tool() { clean python3 -E -s "$source/tools/$1" "${@:2}"; }

# --- every check that needs no build, before anything is written ----------------------------

if [ -e "$out" ] || [ -L "$out" ]; then
  [ -d "$out" ] && [ ! -L "$out" ] || die "--out $out: exists and is not a folder"
  [ -z "$(ls -A "$out")" ] || die "--out $out: is not empty; name a new or empty folder"
fi

inside_checkout() { case "$(realpath -m "$1")/" in "$root"/*) return 0 ;; *) return 1 ;; esac; }
readable_file() { # OPTION PATH
  [ -f "$2" ] || die "--$1 $2: no such file"
  [ -r "$2" ] || die "--$1 $2: cannot be read"
}

# openssl pkcs12 with the pass file; -legacy for keys exported with the older algorithms.
p12() {
  openssl pkcs12 -in "$pkcs12" -passin "file:$password" "$@" 2>/dev/null ||
    openssl pkcs12 -legacy -in "$pkcs12" -passin "file:$password" "$@" 2>/dev/null
}

if [ -n "$pkcs12" ] || [ -n "$pass_file" ]; then
  [ -n "$pkcs12" ] || die "--pass-file needs --pkcs12"
  [ -n "$pass_file" ] || die "--pkcs12 needs --pass-file (the password in a file of its own, outside the checkout)"
  readable_file pkcs12 "$pkcs12"
  readable_file pass-file "$pass_file"
  # The password without the one line end an editor leaves (LF, or Notepad's CR LF).
  clean python3 -I -c 'import sys; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(d[:-2] if d.endswith(b"\r\n") else d.removesuffix(b"\n"))' \
    "$pass_file" "$password" || die "--pass-file $pass_file: cannot be read"
  for key in "$pkcs12" "$pass_file"; do
    inside_checkout "$key" && warn "$key lies inside the checkout; keep keys and passwords outside it"
  done
  p12 -noout || die "--pkcs12 $pkcs12: cannot be opened with the password in $pass_file (wrong password, or not a PKCS#12 file)"
  signer="$(p12 -nokeys -clcerts | openssl x509 -noout -subject -nameopt oneline,-esc_msb 2>/dev/null)" ||
    die "--pkcs12 $pkcs12: holds no certificate for its key"
  signer="${signer#subject=}" signer="${signer# }"
  # The publisher Windows shows: the subject's first CN, else OU, else O (its simple display name).
  publisher="$(p12 -nokeys -clcerts | openssl x509 -noout -subject -nameopt sep_multiline,utf8,-esc_msb,sname |
    awk 'NR > 1 { sub(/^ +/, ""); k = substr($0, 1, index($0, "=") - 1); if (!(k in f)) f[k] = substr($0, index($0, "=") + 1) }
      END { print ("CN" in f) ? f["CN"] : ("OU" in f) ? f["OU"] : ("O" in f) ? f["O"] : "" }')"
  not_after="$(p12 -nokeys -clcerts | openssl x509 -noout -enddate)"
  not_after="${not_after#notAfter=}"
else
  [ -z "$timestamp" ] || die "--timestamp needs --pkcs12: there is no signature to time-stamp"
  [ -z "$ca_file" ] || die "--ca-file needs --pkcs12: there is no signature to verify"
fi
[ -z "$tsa_ca_file" ] || [ -n "$timestamp" ] || die "--tsa-ca-file needs --timestamp: there is no time stamp to verify"
for name in ca-file tsa-ca-file; do
  [ -n "${opt[$name]-}" ] || continue
  readable_file "$name" "${opt[$name]}"
  openssl x509 -in "${opt[$name]}" -noout 2>/dev/null || die "--$name ${opt[$name]}: holds no PEM certificate"
done
if [ -n "$pkcs12" ] && { [ -z "$ca_file" ] || { [ -n "$timestamp" ] && [ -z "$tsa_ca_file" ]; }; }; then
  [ -r "$system_cas" ] || die "$system_cas: the system's CAs are not there (apt-get install ca-certificates), or give --ca-file and --tsa-ca-file"
fi
# It stands in a quoted string of the version resource.
case "$company" in *'"'* | *\\* | *$'\n'* | *$'\r'* | *$'\t'*) die "--company must be one line without quotes or backslashes" ;; esac
[ "$company" != "Unnamed vendor" ] ||
  warn "the exe names its company \"Unnamed vendor\" (file properties, the record); give --company with the vendor's name"
[ -z "$pkcs12" ] || [ "$company" = "$publisher" ] ||
  warn "--company \"$company\" is not \"$publisher\", the signing certificate's subject name, which Windows shows as the publisher"
case "$timestamp" in "" | http://* | https://*) ;; *) die "--timestamp $timestamp: must be an http:// or https:// address" ;; esac

# --- the commit's files ----------------------------------------------------------------------

commit_id="$(checkout_git rev-parse --verify -q 'HEAD^{commit}' 2>/dev/null)" ||
  die "$root: not a git checkout; a release is built from a commit"
{
  objects="$(checkout_git rev-parse --path-format=absolute --git-path objects)" &&
    format="$(checkout_git rev-parse --show-object-format)" &&
    own_git git init -q --bare --template= --object-format="$format" &&
    echo "$objects" >"$work/git/objects/info/alternates"
} || die "$root: cannot read its git repository"
commit="$(own_git git rev-parse --short=12 "$commit_id")"
# Each file as its blob holds it, checked against the commit's tree; the build, the stamp and
# every check below work from these files alone.
source="$work/source"
mkdir "$source"
problem="$(own_git python3 -I "$root/scripts/extract-commit.py" "$commit_id" "$source" 2>&1 >"$work/commit-time")" ||
  die "cannot take the files of commit $commit: ${problem#extract-commit.py: }"
# The PE time stamp is the commit's, as a build in a checkout takes it.
clean_env+=(SOURCE_DATE_EPOCH="$(cat "$work/commit-time")")
# The product's names and addresses, as the program is built from them (res/product.h).
product="$(tool stamp.py --product | tr -d '\r')" || die "cannot read the product's names of commit $commit"
eval "$product"

# Changes not committed, looked at before anything is written (the release's own folders
# included), with the commit's files as the index, through the release's own repository: no
# filter or hook of the checkout's runs. The checkout's own exclude file still counts.
changes_not_committed() {
  local exclude index=GIT_INDEX_FILE="$work/index"
  exclude="$(checkout_git rev-parse --path-format=absolute --git-path info/exclude)" &&
    own_git git update-ref --no-deref HEAD "$commit_id" && own_git "$index" git read-tree HEAD &&
    own_git "$index" git --work-tree="$root" -c core.excludesFile="$exclude" status --porcelain
}
dirty="$(changes_not_committed)" || die "$root: cannot compare the checkout with commit $commit"

# The release is made beside DIR, so that it becomes DIR by one rename; the build goes to a
# temporary folder of its own, so no earlier build tree can leak into it.
parent="$(dirname -- "$out")"
mkdir -p -- "$parent" 2>/dev/null || die "--out $out: cannot make its folder $parent"
# One release at a time in a folder: its ledger gives each its version and tokens.
exec 9<"$parent"
flock -n 9 || die "--out $out: another release is being made in $parent; wait for it to end"
stage="$(mktemp -d "$parent/.release.XXXXXX" 2>/dev/null)" || die "--out $out: cannot write to $parent"
chmod "$(printf '%o' $((0777 & ~0$(umask))))" "$stage"  # DIR as mkdir would make it
ledger="$parent/releases.tsv" new_ledger="$stage.tsv"
trap 'rm -rf "$stage" "$new_ledger" "$work"' EXIT

# The version and the tokens, from the ledger of the releases made in DIR's folder.
project_version="$(sed -n 's/^project(SetupDownload VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")"
plan=(plan "$ledger" "$project_version" ${opt[version]+--version "${opt[version]}"} ${opt[new-tokens]+--new-tokens})
for option in nomik30 nomik30-token orvanepro orvanepro-token; do
  [ -z "${opt[$option]+x}" ] || plan+=("--$option" "${opt[$option]}")
done
planned="$(tool ledger.py "${plan[@]}" 2>"$work/plan.log")" || die "$(sed 's/^ledger.py: //' "$work/plan.log")"
eval "$planned"
# A folder named for a version names the release's.
name="$(basename -- "$out")"
[[ ! "$name" =~ ^[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+$ ]] || [ "$name" = "$version" ] ||
  die "--out $out: is named for version $name, and this release is $version${opt[version]+ (--version)}; name it $version${opt[version]-, or give --version $name}"

# make_ini.py checks the host, the tokens and the setup files, with one line for any problem,
# and heads the record with the build the values go into.
problem="$(tool make_ini.py --host "$host" \
  --nomik30 "${opt[nomik30]}" --nomik30-token "$nomik30_token" \
  --orvanepro "${opt[orvanepro]}" --orvanepro-token "$orvanepro_token" \
  --version "$version" --commit "$commit" --company "$company" \
  -o "$stage/settings.ini" 2>&1 >/dev/null)" || die "${problem#make_ini.py: }"

# --- signing, tried first on a probe -------------------------------------------------------

sign_and_verify() { # IN OUT: OUT is IN signed, time-stamped when asked, and verified
  local sign=(osslsigncode sign -pkcs12 "$pkcs12" -readpass "$password" -h sha256 -n "$SD_PRODUCT_NAME")
  [ -z "$timestamp" ] || sign+=(-ts "$timestamp")
  if ! "${sign[@]}" -in "$1" -out "$2" >"$work/sign.log" 2>&1; then
    if [ -n "$timestamp" ] && grep -qi "timestamp" "$work/sign.log"; then
      die "--timestamp $timestamp: gave no time stamp ($(reason_in "$work/sign.log")); name another time-stamping service, or leave --timestamp out"
    fi
    die "osslsigncode could not sign: $(reason_in "$work/sign.log")"
  fi
  # Each root for its own job: the code's against --ca-file or the system's CAs alone, the time
  # stamp's against --tsa-ca-file or the system's CAs alone.
  local verify=(osslsigncode verify -in "$2" -CAfile "${ca_file:-$system_cas}") verified=0 reason
  [ -z "$timestamp" ] || verify+=(-TSA-CAfile "${tsa_ca_file:-$system_cas}")
  "${verify[@]}" >"$work/verify.log" 2>&1 && grep -q "^Signature verification: ok" "$work/verify.log" || verified=$?
  if [ "$verified" != 0 ]; then
    reason="$(grep -m1 -o 'Verify error: .*\|Error: .*' "$work/verify.log" || echo "see osslsigncode verify")"
    if [ -n "$ca_file" ]; then
      die "the signature does not verify against --ca-file $ca_file: $reason"
    fi
    die "the signature does not verify against the system's CAs: $reason; for a private CA give --ca-file"
  fi
  # osslsigncode accepts the signature even when the time stamp's own signature does not verify.
  if [ -n "$timestamp" ] && ! grep -q "^Timestamp Server Signature verification: ok" "$work/verify.log"; then
    [ -z "$tsa_ca_file" ] ||
      die "--timestamp $timestamp: its time stamp does not verify against --tsa-ca-file $tsa_ca_file"
    die "--timestamp $timestamp: its time stamp does not verify against the system's CAs; for a private time-stamping service give --tsa-ca-file"
  fi
}

# Every signing mistake (key, CA, time-stamping service) shows on a small probe image before the
# build; the exe itself is signed only once it is built and stamped here.
if [ -n "$pkcs12" ]; then
  [ -n "$timestamp" ] || warn "no --timestamp: the signature will not outlive the certificate (valid until $not_after)"
  clean python3 -I -c 'import sys; sys.path.insert(0, sys.argv[1]); import pe; open(sys.argv[2], "wb").write(pe.minimal_image())' \
    "$source/tools" "$work/probe.exe"
  sign_and_verify "$work/probe.exe" "$work/probe-signed.exe"
fi

# --- build, stamp, check --------------------------------------------------------------------

[ -z "$dirty" ] || warn "the checkout has changes not committed: they are not in this release, built from the files of commit $commit"
cmp -s "${BASH_SOURCE[0]}" "$source/scripts/release.sh" || warn "this release.sh is not commit $commit's: the release is made by a changed script"
if [ -n "$trial" ]; then
  built="$trial"
else
  # The system's packages: with the caller's environment, which apt may need (a proxy).
  bash "$source/scripts/deps.sh" || warn "scripts/deps.sh could not install what is missing"
  echo "$me: building SetupDownload.exe from commit $commit in a clean folder ..." >&2
  build="$work/build"
  if ! { clean cmake --preset win32 -S "$source" -B "$build" "-DSD_VERSION=$version" "-DSD_COMPANY_NAME=$company" &&
    clean cmake --build "$build" --target SetupDownload -j "$jobs"; } >"$work/build.log" 2>&1; then
    tail -30 "$work/build.log" >&2
    echo "$me: the build failed (its last lines above)" >&2
    exit 1
  fi
  built="$build/app/SetupDownload.exe"
fi

stamped="$work/stamped.exe"
problem="$(tool stamp.py "$built" "$stage/settings.ini" "$stamped" 2>&1 >/dev/null)" ||
  die "${problem#stamp.py: }"

# --show reads the block back from the stamped copy: nothing is signed unless it carries every
# value just written.
shown_values() { # EXE: "[Section] key=value" per value --show prints; its status
  tool stamp.py --show "$1" | awk '/^\[/ { s = $0; next } /=/ { print s " " $0 }'
  return "${PIPESTATUS[0]}"
}
settings="$stage/settings.ini"
settings_values() {
  tr -d '\r' <"$settings" | awk '/^;/ { next } /^\[/ { s = $0; next } /=/ { print s " " $0 }'
}
# One value of settings.ini: what the exe is stamped with, and so what SHA256SUMS and the summary
# state, never a digest or size taken again.
ini_value() { settings_values | sed -n "s/^\[$1\] $2=//p"; }
check_stamped() { # EXE
  local shown rc=0
  shown="$(shown_values "$1")" || rc=$?
  [ "$rc" != 1 ] || die "$1: stamp.py --show calls it not stamped; refusing to sign or ship it"
  [ "$rc" = 0 ] || die "$1: stamp.py --show cannot read it (status $rc)"
  local missing
  missing="$(comm -23 <(settings_values | sort) <(sort <<<"$shown") | head -1)"
  [ -z "$missing" ] || die "$1: stamp.py --show lacks $missing of settings.ini; refusing to sign or ship it"
}
check_stamped "$stamped"
# The version and company the record's first line names are the exe's (a trial's exe was built
# for no release).
if [ -z "$trial" ]; then
  checked="$(tool stamp.py --check "$stamped" "$settings" 2>&1)" ||
    die "the exe built is not the one settings.ini records: $(grep -v -m1 ': carries ' <<<"$checked")"
fi

# Per setup file: its option, its section in settings.ini, the prefix of its names in product.h.
setups=("nomik30 Nomik30 SD_NOMIK30" "orvanepro OrvanePro SD_ORVANEPRO")
holds_as_stamped() { # SECTION FILE: its size and digest now, from one read, are those of settings.ini
  local now
  now="$(clean python3 -I -c 'import hashlib, sys
digest, size = hashlib.sha256(), 0
with open(sys.argv[1], "rb") as f:
    for block in iter(lambda: f.read(1 << 20), b""):
        digest.update(block)
        size += len(block)
print(size, digest.hexdigest())' "$2" 2>/dev/null)" && [ "$now" = "$(ini_value "$1" Size) $(ini_value "$1" SHA256)" ]
}
# Each setup file must still hold the bytes stamped, or the server would serve a file that every
# shipped exe rejects; so must its copy to publish, files/TOKEN.
setups_as_stamped() {
  local setup option section names
  for setup in "${setups[@]}"; do
    read -r option section names <<<"$setup"
    holds_as_stamped "$section" "${opt[$option]}" ||
      die "--$option ${opt[$option]}: changed while the release was made; make it again with the file as it is to be served"
    [ ! -d "$stage/files" ] || holds_as_stamped "$section" "$stage/files/$(ini_value "$section" Token)" ||
      die "--$option ${opt[$option]}: its copy to publish is not the file stamped; make the release again"
  done
}

# --- sign and verify ------------------------------------------------------------------------

if [ -n "$trial" ]; then
  setups_as_stamped
  echo "SetupDownload $version (a trial), company $company"
  for setup in "${setups[@]}"; do
    read -r option section names <<<"$setup"
    origin="${option}_origin"
    echo "  $section token $(ini_value "$section" Token) (${!origin})"
  done
  echo "$me: a trial on $trial: every step passed but signing it; nothing shipped, $out left as it was"
  exit 0
fi
final="$stage/SetupDownload.exe"
if [ -n "$pkcs12" ]; then
  sign_and_verify "$stamped" "$work/signed.exe"
  check_stamped "$work/signed.exe"
  mv -- "$work/signed.exe" "$final"
else
  mv -- "$stamped" "$final"
fi

# The files to publish, each named by its token, as the server's folder of files holds them.
mkdir "$stage/files"
for setup in "${setups[@]}"; do
  read -r option section names <<<"$setup"
  cp -- "${opt[$option]}" "$stage/files/$(ini_value "$section" Token)" || die "--$option ${opt[$option]}: cannot copy it"
done
setups_as_stamped

# SHA256SUMS under the names the program saves the setup files as, so `sha256sum -c` works in
# the folder where they land beside the exe, and under the names to publish them as.
exe_sha256="$(sha256sum "$final" | cut -d' ' -f1)"
{
  echo "$exe_sha256  SetupDownload.exe"
  for setup in "${setups[@]}"; do
    read -r option section names <<<"$setup"
    name="${names}_FILE"
    echo "$(ini_value "$section" SHA256)  ${!name}"
  done
  for setup in "${setups[@]}"; do
    read -r option section names <<<"$setup"
    echo "$(ini_value "$section" SHA256)  files/$(ini_value "$section" Token)"
  done
} >"$stage/SHA256SUMS"

# The ledger with this release added, renamed into place once the release is.
problem="$(tool ledger.py add "$ledger" "$settings" --folder "$(basename -- "$out")" --exe-sha256 "$exe_sha256" \
  -o "$new_ledger" 2>&1)" || die "${problem#ledger.py: }"

# --- into DIR, and the summary --------------------------------------------------------------

# One rename: DIR holds the whole release or what it held before. An empty DIR goes first.
emptied=""
if [ -d "$out" ]; then
  rmdir -- "$out" 2>/dev/null || die "--out $out: is no longer empty"
  emptied=1
fi
mv -T -- "$stage" "$out" 2>/dev/null || {
  [ -z "$emptied" ] || mkdir -- "$out"
  die "--out $out: cannot move the release in from $stage"
}
settings="$out/settings.ini"
mv -- "$new_ledger" "$ledger" || die "$ledger: cannot write it; the release is in $out, but the ledger does not list it"

host="$(ini_value Server Host)"
echo "SetupDownload $version (commit $commit) of $company, server $host"
for setup in "${setups[@]}"; do
  read -r option section names <<<"$setup"
  token="$(ini_value "$section" Token)" ct_id="${names}_CT_ID" pds_id="${names}_PDS_ID" origin="${option}_origin"
  printf '  %-10s token %s (%s), %s bytes, sha256 %s\n' "$section" "$token" "${!origin}" "$(ini_value "$section" Size)" \
    "$(ini_value "$section" SHA256)"
  printf '  %-10s requests http://%s%s&ct_id=%s&pds_id=%s&f=%s\n' "" "$host" "$SD_DOWNLOAD_QUERY" "${!ct_id}" \
    "${!pds_id}" "$token"
done
if [ -n "$pkcs12" ]; then
  echo "  signed by $signer; $([ -n "$timestamp" ] && echo "time-stamped by $timestamp" || echo "not time-stamped")"
  system="the system's CAs"
  echo "  signature verified against ${ca_file:-$system}"
  [ -z "$timestamp" ] || echo "  time stamp's own signature verified against ${tsa_ca_file:-$system}"
else
  echo "  NOT SIGNED: stamped only (give --pkcs12 and --pass-file to sign)"
fi
echo "in $out: SetupDownload.exe, settings.ini (a record; never beside the exe), files/ (to publish), SHA256SUMS"
echo "listed in $ledger"
