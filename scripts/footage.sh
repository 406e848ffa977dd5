# Footage from Debian packages (see tests/data/README), for scripts that
# judge the filter on natural pictures. Sourced, not run: defines
#   extract PACKAGE FOLDER   unpacks the package into FOLDER (once)
#   to_bgra NAME SOURCE INPUT_OPTIONS FILTER FRAMES
#                            writes NAME.bgra and prints its WxH
# and the folders $kivy, $testdata and $opencv of the three packages, after
# fetch_footage has run in the current folder.
extract() {
    [ -d "$2" ] && return
    rm -f "$1"_*.deb
    apt-get download "$1" >/dev/null
    dpkg-deb -x "$1"_*.deb "$2"
}

to_bgra() {
    ffmpeg -v error -y $3 -i "$2" -vf "$4" -frames:v "$5" -f rawvideo -pix_fmt bgra "$1.bgra"
    ffprobe -v error -show_entries stream=width,height -of csv=s=x:p=0 -f lavfi \
        "movie=$2,$4" 2>/dev/null | head -n 1
}

fetch_footage() {
    extract python-kivy-examples kivy
    extract libjxl-testdata jxl
    extract opencv-doc opencv
    kivy=kivy/usr/share/kivy-examples
    testdata=jxl/usr/share/libjxl-testdata
    opencv=opencv/usr/share/doc/opencv-doc/examples/data
}
