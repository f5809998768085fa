# tav reads its extension definitions from the directory that TAV names: the
# packaged ones, unless the user has set TAV (even to nothing). Without the
# directory (the package removed, this file kept) it sets nothing.
if [ -z "${TAV+set}" ] && [ -d /usr/share/tav ]; then
  TAV=/usr/share/tav/
  export TAV
fi
