#!/bin/sh
# Regenerates the committed test streams: a moving test picture with a tone,
# H.264 + AAC (what the web view's media stack decodes), squeezed hard so that
# the whole set stays near 700 KB.
#  - hls/ and clip.mp4: thirty seconds as HLS in two-second MPEG-TS segments
#    and as one MP4. Long enough for the player's progress tick (14.1 s) and
#    the playback benchmark.
#  - hls-aes/: four seconds in two AES-128 encrypted segments, with their key.
#  - hls-audio/: four seconds whose sound is a separate audio rendition of the
#    master playlist (EXT-X-MEDIA TYPE=AUDIO): video and audio playlists apart.
set -eu
cd "$(dirname "$0")"
rm -rf hls hls-aes hls-audio clip.mp4
mkdir hls hls-aes hls-audio
source() {
  echo "-f lavfi -i testsrc2=size=256x144:rate=24:duration=$1 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=$1"
}
enc="-c:v libx264 -profile:v baseline -level 3.0 -pix_fmt yuv420p -preset veryslow -crf 50 -g 48 -keyint_min 48 -sc_threshold 0
     -c:a aac -b:a 12k -ac 1 -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact"
vod="-f hls -hls_time 2 -hls_list_size 0 -hls_playlist_type vod"
# shellcheck disable=SC2086
ffmpeg -hide_banner -loglevel error -y $(source 30) $enc $vod \
  -hls_segment_filename hls/segment%d.ts hls/index.m3u8
# shellcheck disable=SC2086
ffmpeg -hide_banner -loglevel error -y $(source 30) $enc -movflags +faststart clip.mp4

# The key info: the key's URI as the playlist names it, then the key file.
# hls.js streams a segment in pieces of at least 128 KiB, so the first segment
# is noise, coded finer (about 160 KB): it arrives in more than one piece.
openssl rand 16 > hls-aes/enc.key
keyinfo=$(mktemp)
trap 'rm -f "$keyinfo"' EXIT
printf 'enc.key\nhls-aes/enc.key\n' > "$keyinfo"
# shellcheck disable=SC2086
ffmpeg -hide_banner -loglevel error -y $(source 4) -vf "noise=alls=100:allf=t+u:enable='lt(t,2)'" \
  $(echo "$enc" | sed 's/-crf 50/-crf 36/') $vod -hls_key_info_file "$keyinfo" \
  -hls_segment_filename hls-aes/segment%d.ts hls-aes/index.m3u8

# shellcheck disable=SC2086
ffmpeg -hide_banner -loglevel error -y $(source 4) $enc -map 0:v -map 1:a $vod \
  -var_stream_map "v:0,agroup:aud,name:video a:0,agroup:aud,name:audio,default:yes" \
  -master_pl_name index.m3u8 -hls_segment_filename "hls-audio/%v%d.ts" "hls-audio/%v.m3u8"
ls -l hls hls-aes hls-audio clip.mp4
