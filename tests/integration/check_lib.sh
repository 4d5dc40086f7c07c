# Shared by the shell tests against the rig (sourced): the count of failed checks, and the jobs
# that the rig's emulated printers received. The test sets `rig` to the rig's folder.
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The newest job of a printer, after waiting for job number $2 to arrive.
job_of() {
  local printer=$1 number=$2
  for _ in $(seq 1 300); do
    [ -f "$rig/received/$printer/job-$number.bin" ] && break
    sleep 0.1
  done
  echo "$rig/received/$printer/job-$number.bin"
}
jobs_of() { find "$rig/received/$1" -name 'job-*.bin' 2>/dev/null | wc -l; }
