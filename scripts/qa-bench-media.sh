# Test media the QA benchmarks share, made on first use into build/bench.
# Sourced by scripts/bench-qa and scripts/bench-qa-runs.

bench_dir=build/bench
mkdir -p "$bench_dir"

# A 20-second 1080i25 MPEG-2 4:2:2 clip of moving-noise colour bars.
bench_clip() {
    local clip=$bench_dir/bars_1080i25_20s.mov
    if [ ! -s "$clip" ]; then
        echo "Making $clip ..." >&2
        ffmpeg -nostdin -hide_banner -loglevel error -y \
            -f lavfi -i "smptehdbars=size=1920x1080:rate=25:duration=20,noise=alls=12:allf=t" \
            -vf setfield=tff -c:v mpeg2video -pix_fmt yuv422p -flags +ildct+ilme -top 1 -g 12 -bf 2 \
            -b:v 50M -maxrate 50M -bufsize 17M "$bench_dir/.tmp.mov"
        mv "$bench_dir/.tmp.mov" "$clip"
    fi
    echo "$clip"
}

# A 10-minute 48 kHz stereo 16-bit programme of pink noise.
bench_programme() {
    local programme=$bench_dir/programme_10min.wav
    if [ ! -s "$programme" ]; then
        echo "Making $programme ..." >&2
        ffmpeg -nostdin -hide_banner -loglevel error -y \
            -f lavfi -i "anoisesrc=d=600:c=pink:r=48000:a=0.2:seed=3" \
            -f lavfi -i "anoisesrc=d=600:c=pink:r=48000:a=0.2:seed=4" \
            -filter_complex "[0][1]join=inputs=2:channel_layout=stereo" -c:a pcm_s16le "$bench_dir/.tmp.wav"
        mv "$bench_dir/.tmp.wav" "$programme"
    fi
    echo "$programme"
}

# The median of the numbers given.
median_of() {
    printf '%s\n' "$@" | sort -g | awk '{ r[NR] = $1 } END { print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}

# A programme of BENCH_QA_SECONDS (default 300) seconds of 1080i25 MPEG-2
# 4:2:2 with stereo 48 kHz 24-bit PCM: moving-noise colour bars with a
# different picture every 20 seconds, and pink noise.
bench_broadcast_programme() {
    local seconds=${BENCH_QA_SECONDS:-300}
    local programme=$bench_dir/programme_1080i25_${seconds}s.mov
    if [ ! -s "$programme" ]; then
        echo "Making $programme ..." >&2
        ffmpeg -nostdin -hide_banner -loglevel error -y \
            -f lavfi -i "smptehdbars=size=1920x1080:rate=25:duration=$seconds,noise=alls=12:allf=t,hue=h=t*18" \
            -f lavfi -i "anoisesrc=d=$seconds:c=pink:r=48000:a=0.2:seed=5" \
            -filter_complex "[1]asplit[l][r];[l][r]join=inputs=2:channel_layout=stereo[a]" -map 0:v -map "[a]" \
            -vf setfield=tff -c:v mpeg2video -pix_fmt yuv422p -flags +ildct+ilme -top 1 -g 12 -bf 2 \
            -b:v 50M -maxrate 50M -bufsize 17M -c:a pcm_s24le "$bench_dir/.tmp-programme.mov"
        mv "$bench_dir/.tmp-programme.mov" "$programme"
    fi
    echo "$programme"
}
