function summary = locmex_demo(outdir)
%LOCMEX_DEMO  Simulate a localisation microscopy acquisition and run every
%   locmex function on it, writing the images as PNG files.
%   LOCMEX_DEMO writes into demo_output/ under the current folder;
%   LOCMEX_DEMO(OUTDIR) into OUTDIR. SUMMARY returns the figures printed.
%
%   The sample: a few curved filaments and a field of rings in a 128 x 128
%   pixel camera field (100 nm pixels), each position labelled by emitters
%   that blink over 3000 frames. Every localisation gets a position error
%   from its photon count. The demo then
%     - connects repeated localisations of one emitter with TRAIL_FUSE,
%     - renders them 8x finer with PIX_BIN (equalised) and colours the result
%       with RGB_SPLIT,
%     - renders the frame of the last localisation per pixel with STAMP_MAP,
%     - bins the 3D localisations into a volume with VOXBIN and writes its
%       top and side projections.
%   pictures.txt, beside the images, says in one line each what they show.
%   The random numbers are seeded: every run gives the same data.
%
%   See also TRAIL_FUSE, PIX_BIN, STAMP_MAP, VOXBIN, RGB_SPLIT.

if nargin < 1 || isempty(outdir)
  outdir = fullfile(pwd(), 'demo_output');
end
if ~exist(outdir, 'dir')
  mkdir(outdir);
end
rand('state', 61);   %#ok<RAND> both hosts accept the legacy seeding
randn('state', 62);  %#ok<RAND>

field = 128;       % camera pixels per side
nm_per_px = 100;
frames = 3000;
zoom = 8;          % render pixels per camera pixel
times = struct();

t0 = tic();
[pos, z] = sample_structure(field);
loc = blink(pos, z, frames, field);
times.simulate = toc(t0);

% Connect the localisations of one emitter in nearby frames (up to one dark frame).
t0 = tic();
[C, SE, nconn, last_frame, ~, ~, photons] = trail_fuse(0.01, loc.xy, loc.se, loc.frame, ...
    zeros(0, 0, 'single'), zeros(0, 0, 'single'), loc.photons, 0.5, 2, 0);
times.trail_fuse = toc(t0);

% Equalised 2D histograms before and after fusing, coloured through a colormap.
n_img = field * zoom;
t0 = tic();
[~, raw_levels] = pix_bin(n_img, n_img, loc.xy(:, 2) * zoom, loc.xy(:, 1) * zoom, 1);
[~, fused_levels] = pix_bin(n_img, n_img, C(:, 2) * zoom, C(:, 1) * zoom, 1);
times.pix_bin = toc(t0);

cmap = hot(256);
[rgb, times.rgb_split] = colour(raw_levels, cmap, 0, 1023);
imwrite(rgb, fullfile(outdir, 'pix_bin_raw.png'));
[rgb, t] = colour(fused_levels, cmap, 0, 1023);
times.rgb_split = times.rgb_split + t;
imwrite(rgb, fullfile(outdir, 'pix_bin_fused.png'));

% The last frame of the fused localisations in each pixel, black where none fell.
t0 = tic();
stamps = stamp_map(n_img, n_img, C(:, 2) * zoom, C(:, 1) * zoom, single(last_frame));
times.stamp_map = toc(t0);
frame_map = [0 0 0; jet(255)];
imwrite(with_colour_bar(colour(stamps, frame_map, 0, frames), frame_map, frames), ...
        fullfile(outdir, 'stamp_map_frames.png'));

% A 3D volume: 4x finer in x and y, 25 nm slices over 800 nm of depth.
vzoom = 4;
nz = 32;
t0 = tic();
[~, levels] = voxbin(field * vzoom, field * vzoom, nz, loc.xy(:, 2) * vzoom, ...
                     loc.xy(:, 1) * vzoom, (loc.z + 400) / 25, 1);
times.voxbin = toc(t0);
levels(isnan(levels)) = 0;  % a volume with one occupied voxel equalises to NaN
imwrite(with_axes(colour(max(levels, [], 3), cmap, 0, 1023), 'x', 'y'), fullfile(outdir, 'voxbin_top.png'));
% Side view: equalised levels summed over the rows, depth down, 4 px per slice.
side = kron(permute(sum(levels, 1), [3 2 1]), ones(4, 1));
imwrite(with_axes(colour(side, cmap, 0, max(side(:))), 'x', 'z'), fullfile(outdir, 'voxbin_side.png'));

% What each picture shows, one line each: printed, and written beside them.
pictures = { ...
  'pix_bin_raw.png', sprintf(['every localisation, %.1f nm pixels, equalised: each emitter a ' ...
                              'cluster of its repeated localisations'], nm_per_px / zoom);
  'pix_bin_fused.png', ['after trail_fuse, one localisation per on-period: the rings fade, ' ...
                        'as their 16 emitters leave them few counts and equalisation ranks them ' ...
                        'below the filaments'];
  'stamp_map_frames.png', sprintf(['frame of the last fused localisation in each pixel, colour bar ' ...
                                   'at the right from frame 1 (bottom) to %d (top); black: none'], frames);
  'voxbin_top.png', sprintf('the volume from above, brightest slice per pixel: x across, y down, %.0f nm pixels', ...
                            nm_per_px / vzoom);
  'voxbin_side.png', sprintf(['the volume from the side, summed over y: x across, depth z down ' ...
                              '(%d slices of 25 nm, 4 pixels each)'], nz)};
lines = pictures';
fid = fopen(fullfile(outdir, 'pictures.txt'), 'w');
fprintf(fid, '%s: %s\n', lines{:});
fclose(fid);

summary = struct('localisations_in', size(loc.xy, 1), 'localisations_out', size(C, 1), ...
                 'connected_sets', sum(nconn > 1), 'emitters', size(pos, 1), ...
                 'photons_in', sum(double(loc.photons)), 'photons_out', sum(double(photons)), ...
                 'times', times, 'outdir', outdir);
summary.pictures = pictures;
print_summary(summary, frames, field, nm_per_px);
if nargout == 0
  clear summary;
end
end

function [pos, z] = sample_structure(field)
% Emitter positions (camera pixels) on filaments and rings, with a depth in nm.
pos = zeros(0, 2);
z = zeros(0, 1);
for f = 1:6
  % A smooth curve from one edge of the field to another: a random cubic Bezier.
  sides = randperm(4);
  p = [edge_point(sides(1), rand()); 0.15 + 0.7 * rand(2, 2); edge_point(sides(2), rand())] * field;
  t = rand(5000, 1);
  b = [(1 - t) .^ 3, 3 * (1 - t) .^ 2 .* t, 3 * (1 - t) .* t .^ 2, t .^ 3];
  pos = [pos; b * p + randn(5000, 2) * 0.08]; %#ok<AGROW> % 8 nm filament width
  z = [z; -300 + 600 * t + 60 * sin(2 * pi * t * (1 + f))]; %#ok<AGROW>
end
% Rings of 120 nm radius, e.g. pores, 16 emitters each.
centres = 8 + rand(60, 2) * (field - 16);
for r = 1:size(centres, 1)
  a = 2 * pi * (rand(16, 1) + (0:15)') / 16;
  pos = [pos; centres(r, :) + 1.2 * [cos(a) sin(a)]]; %#ok<AGROW>
  z = [z; repmat(200 * rand() - 100, 16, 1)]; %#ok<AGROW>
end
keep = all(pos >= 0 & pos < field, 2);
pos = pos(keep, :);
z = z(keep);
end

function p = edge_point(side, s)
% A point at fraction s along side 1 (left), 2 (bottom), 3 (right) or 4 (top).
corners = [0 s; s 1; 1 s; s 0];
p = corners(side, :);
end

function loc = blink(pos, z, frames, field)
% Each emitter switches on a few times; each on-period lasts a few frames, and
% every frame on gives one localisation with a photon count and the position
% error that count allows. A few per cent are spurious detections.
n = size(pos, 1);
bursts = poisson(3.5, n);
emitter = repelem((1:n)', bursts);
start = floor(rand(numel(emitter), 1) * frames) + 1;
len = ceil(-log(rand(numel(emitter), 1)) * 2);          % geometric, mean about 2.5 frames
id = repelem(emitter, len);
first = repelem(start, len);
offset = (1:sum(len))' - repelem(cumsum(len) - len, len) - 1;
frame = first + offset;
keep = frame <= frames;
id = id(keep);
frame = frame(keep);
m = numel(id);
photons = exp(log(1500) + 0.5 * randn(m, 1));            % log-normal brightness
sigma = 1.3 ./ sqrt(photons) * 3;                        % pixels; background widens it
xy = pos(id, :) + randn(m, 2) .* [sigma sigma];
zz = z(id) + randn(m, 1) .* sigma * 250;
% Spurious detections, uniform over the field and the frames.
k = round(0.03 * m);
xy = [xy; rand(k, 2) * field];
zz = [zz; rand(k, 1) * 800 - 400];
frame = [frame; floor(rand(k, 1) * frames) + 1];
photons = [photons; 300 + rand(k, 1) * 300];
sigma = [sigma; 1.3 ./ sqrt(photons(end - k + 1:end)) * 3];
% trail_fuse wants the rows in ascending frame order.
[frame, order] = sort(frame);
loc.xy = single(xy(order, :));
loc.se = single(repmat(sigma(order), 1, 2));
loc.z = single(zz(order));
loc.frame = uint32(frame);
loc.photons = single(photons(order));
end

function k = poisson(lambda, n)
% Poisson counts by inversion: no toolbox needed.
u = rand(n, 1);
k = zeros(n, 1);
p = exp(-lambda) * ones(n, 1);
c = p;
while any(u > c)
  more = u > c;
  k(more) = k(more) + 1;
  p(more) = p(more) * lambda ./ k(more);
  c(more) = c(more) + p(more);
end
end

function [rgb, seconds] = colour(img, cmap, lo, hi)
img = single(img);
t0 = tic();
[r, g, b] = rgb_split(img, cmap, lo, hi);
seconds = toc(t0);
rgb = cat(3, r, g, b);
end

function print_summary(s, frames, field, nm_per_px)
fprintf('locmex demo: %d emitters on filaments and rings, %d frames, %.1f x %.1f um field\n', ...
        s.emitters, frames, field * nm_per_px / 1000, field * nm_per_px / 1000);
fprintf('  localisations in:   %d\n', s.localisations_in);
fprintf('  localisations out:  %d (after trail_fuse)\n', s.localisations_out);
fprintf('  connected sets:     %d (two or more localisations merged)\n', s.connected_sets);
fprintf('  photons kept:       %.6g of %.6g\n', s.photons_out, s.photons_in);
names = fieldnames(s.times);
for k = 1:numel(names)
  fprintf('  %-18s %8.3f s\n', [names{k} ':'], s.times.(names{k}));
end
fprintf('  images written to %s (described in pictures.txt):\n', s.outdir);
for k = 1:size(s.pictures, 1)
  fprintf('    %-21s %s\n', s.pictures{k, 1}, s.pictures{k, 2});
end
end

function out = with_colour_bar(rgb, cmap, top)
% A bar of the colormap right of the image, labelled with its ends: drawn into the
% pixels, as a host without graphics has no colorbar to draw.
[h, w, ~] = size(rgb);
margin = 16;
bar_h = h - 2 * margin;
bar = colour(repmat(linspace(top, 1, bar_h)', 1, 24), cmap, 0, top);
out = zeros(h, w + 120, 3, 'uint8');
out(:, 1:w, :) = rgb;
out(margin + (1:bar_h), w + 16 + (1:24), :) = bar;
white = uint8([255 255 255]);
out = draw_text(out, sprintf('%d', top), margin, w + 46, white, 3);
out = draw_text(out, '1', h - margin - 15, w + 46, white, 3);
out = draw_text(out, 'frame', floor(h / 2) - 8, w + 46, white, 3);
end

function out = with_axes(rgb, across, down)
% The image's axes, grey, with their names in a margin at the left and bottom.
[h, w, ~] = size(rgb);
m = 24;
out = zeros(h + m, w + m, 3, 'uint8');
out(1:h, m + (1:w), :) = rgb;
out(h + 1, m + (1:w), :) = 128;
out(1:h, m, :) = 128;
white = uint8([255 255 255]);
out = draw_text(out, across, h + 5, m + floor(w / 2), white, 3);
out = draw_text(out, down, floor(h / 2), 6, white, 3);
end

function img = draw_text(img, text, row, col, rgb, scale)
% Digits and the few letters the labels need, in a 3 x 5 dot font, SCALE pixels a
% dot, the top left corner at (ROW, COL).
glyphs = struct('c0', '111101101101111', 'c1', '010110010010111', 'c2', '111001111100111', ...
                'c3', '111001111001111', 'c4', '101101111001001', 'c5', '111100111001111', ...
                'c6', '111100111101111', 'c7', '111001001001001', 'c8', '111101111101111', ...
                'c9', '111101111001111', 'cf', '011010111010010', 'cr', '000101110100100', ...
                'ca', '000011101101011', 'cm', '000111111101101', 'ce', '000011111100011', ...
                'cx', '000000101010101', 'cy', '101101011001110', 'cz', '111001010100111');
for k = 1:numel(text)
  dots = reshape(glyphs.(['c' text(k)]) == '1', 3, 5)';
  [r, c] = find(kron(dots, ones(scale)));
  for ch = 1:3
    img(sub2ind(size(img), row + r - 1, col + (k - 1) * 4 * scale + c - 1, ch * ones(size(r)))) = rgb(ch);
  end
end
end
