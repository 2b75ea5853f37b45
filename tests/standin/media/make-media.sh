#!/bin/sh
# Regenerates the committed test stream: thirty seconds of a moving test picture
# with a tone, H.264 + AAC (what the web view's media stack decodes), as HLS in
# two-second MPEG-TS segments and as one MP4. Long enough for the player's
# progress tick (14.1 s) and the playback benchmark; the picture and sound are
# squeezed hard so that the whole set stays near 400 KB.
set -eu
cd "$(dirname "$0")"
rm -rf hls clip.mp4
mkdir hls
src="-f lavfi -i testsrc2=size=256x144:rate=24:duration=30 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=30"
enc="-c:v libx264 -profile:v baseline -level 3.0 -pix_fmt yuv420p -preset veryslow -crf 50 -g 48 -keyint_min 48 -sc_threshold 0
     -c:a aac -b:a 12k -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
# shellcheck disable=SC2086
ffmpeg -hide_banner -loglevel error -y $src $enc \
  -f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod \
  -hls_segment_filename hls/segment%d.ts hls/index.m3u8
# shellcheck disable=SC2086
ffmpeg -hide_banner -loglevel error -y $src $enc -movflags +faststart clip.mp4
ls -l hls clip.mp4
