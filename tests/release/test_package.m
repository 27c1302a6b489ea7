function test_package
%TEST_PACKAGE  The installed package: ver reads the project version and the release
%   date, and INDEX names exactly the functions the package installs.
v = ver('locmex');
assert(numel(v) == 1, 'ver: locmex is not installed');
assert(strcmp(v.Version, getenv('LOCMEX_VERSION')), sprintf('ver: version %s', v.Version));
assert(strcmp(v.Date, getenv('LOCMEX_RELEASE_DATE')), sprintf('ver: date %s', v.Date));

desc = pkg('describe', '-verbose', 'locmex');
indexed = {};
for k = 1:numel(desc{1}.provides)
  indexed = [indexed, desc{1}.provides{k}.functions]; %#ok<AGROW>
end
info = pkg('list', 'locmex');
installed = {};
for f = [dir(fullfile(info{1}.dir, '*.m')); dir(fullfile(info{1}.archprefix, '*', '*.mex'))]'
  [~, name] = fileparts(f.name);
  if ~any(strcmp(name, {'Contents', 'locmex'}))  % the overview, not functions
    installed{end + 1} = name; %#ok<AGROW>
  end
end
installed = unique(installed);
assert(isequal(sort(indexed), installed), sprintf('INDEX names %s; the package installs %s', ...
       strjoin(sort(indexed), ' '), strjoin(installed, ' ')));
fprintf('test_package: ok (locmex %s, %s)\n', v.Version, strjoin(installed, ', '));
end
