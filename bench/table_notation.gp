# Per-element cost of the table notation against the table size.
# gnuplot -e "data='table_notation.dat'; out='table_notation.png'" bench/table_notation.gp
set terminal pngcairo size 800,480 font ",11"
set output out
set logscale x
set format x "10^{%L}"
set xlabel "table size (Int elements)"
set ylabel "ns per element"
set yrange [0:*]
set grid
set key top left
set title 'fmt("{}", t) through the module entry, fastest call of the rounds' noenhanced
plot data using 1:2 with linespoints lw 2 pt 7 title "ns per element"
