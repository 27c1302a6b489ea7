function test_readme_example
%TEST_README_EXAMPLE  The README's example, its showing and writing lines left out, runs
%   on the companions and gives what it says: fewer rows than localisations, a 512 x 512
%   image of levels; and the same data in another row order give the same table.
text = fileread(fullfile(getenv('LOCMEX_SOURCE_DIR'), 'README.md'));
code = regexp(text, '## Example.*?```matlab\n(.*?)```', 'tokens', 'once');
assert(~isempty(code), 'test_readme_example: README.md has no example');
lines = strsplit(code{1}, sprintf('\n'));
lines = lines(cellfun(@isempty, regexp(lines, '^(imagesc|imwrite)', 'once')));
rand('twister', 20270206); %#ok<RAND>
randn('state', 20270206); %#ok<RAND>
evalc(strjoin(lines, sprintf('\n')));
assert(size(L.X, 1) < size(xy, 1) && size(L.X, 1) >= n && isequal(size(L.Added), [size(L.X, 1) 1]), ...
       'test_readme_example: the linked table');
levels = locmex_render(L.X(:, 1), L.X(:, 2), opts{:});
assert(isa(levels, 'single') && isequal(size(levels), [512 512]) && max(levels(:)) == 1023, ...
       'test_readme_example: the image');
rgb = locmex_render(L.X(:, 1), L.X(:, 2), opts{:}, 'Colormap', hot(256));
assert(isa(rgb, 'uint8') && isequal(size(rgb), [512 512 3]), 'test_readme_example: the picture');
k = [(2 * n + 1:3 * n)'; (1:2 * n)'];  % the last frame first
reordered = locmex_link(xy(k, :), se(k, :), frame(k), 0.5, 'Added', photons(k));
for field = fieldnames(L)'
  same_bits(reordered.(field{1}), L.(field{1}), ['test_readme_example: rows reordered, ' field{1}]);
end
fprintf('test_readme_example: ok (%d localisations linked into %d)\n', size(xy, 1), size(L.X, 1));
end
