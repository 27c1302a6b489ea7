function test_demo
%TEST_DEMO  The demo runs on the modules and writes its five images, each described.
outdir = tempname();
cleanup = onCleanup(@() rmdir(outdir, 's'));
s = locmex_demo(outdir);
assert(s.localisations_in > 100000, 'demo: too few localisations simulated');
assert(s.localisations_out > 0 && s.localisations_out < s.localisations_in, 'demo: trail_fuse merged nothing');
assert(s.connected_sets > 0 && s.connected_sets <= s.localisations_out, 'demo: connected sets');
% Added parameters are summed, so the photon total survives up to single rounding.
assert(abs(s.photons_out - s.photons_in) <= 1e-4 * s.photons_in, 'demo: photons not conserved');
% The stamp image has its colour bar at the right, the projections their axes' margin.
images = {'pix_bin_raw.png', [1024 1024 3]; 'pix_bin_fused.png', [1024 1024 3];
          'stamp_map_frames.png', [1024 1144 3]; 'voxbin_top.png', [536 536 3];
          'voxbin_side.png', [152 536 3]};
legend = fileread(fullfile(outdir, 'pictures.txt'));
for k = 1:size(images, 1)
  img = imread(fullfile(outdir, images{k, 1}));
  assert(isa(img, 'uint8') && isequal(size(img), images{k, 2}), sprintf('demo: %s', images{k, 1}));
  assert(any(img(:) > 0), sprintf('demo: %s is black', images{k, 1}));
  assert(~isempty(regexp(legend, ['(^|\n)' regexptranslate('escape', images{k, 1}) ': \S'], 'once')), ...
         sprintf('demo: pictures.txt does not describe %s', images{k, 1}));
end
assert(isequal(sort(s.pictures(:, 1)), sort(images(:, 1))), 'demo: pictures described');
fprintf('test_demo: ok\n');
end
