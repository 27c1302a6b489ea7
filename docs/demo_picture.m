function demo_picture(demo_dir, out_file)
%DEMO_PICTURE  The README's picture from the demo's images in DEMO_DIR: the centre of
%   the field before trail_fuse, after it, and its time stamps, side by side at half
%   resolution (brightest pixel of each 2 x 2), written to OUT_FILE.
names = {'pix_bin_raw.png', 'pix_bin_fused.png', 'stamp_map_frames.png'};
gap = 255 * ones(256, 6, 3, 'uint8');
pic = zeros(256, 0, 3, 'uint8');
for k = 1:numel(names)
  img = imread(fullfile(demo_dir, names{k}));
  img = img(257:768, 257:768, :);  % the stamp image's colour bar lies beyond column 1024
  half = squeeze(max(max(reshape(img, 2, 256, 2, 256, 3), [], 1), [], 3));
  if k > 1
    pic = [pic, gap]; %#ok<AGROW>
  end
  pic = [pic, half]; %#ok<AGROW>
end
imwrite(pic, out_file);
end
