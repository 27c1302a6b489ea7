function test_help
%TEST_HELP  Each function's help text is found while its calls reach the module.
mods = strsplit(getenv('LOCMEX_TEST_MODULES'), ',');
assert(~isempty(mods{1}), 'test_help: LOCMEX_TEST_MODULES is not set');
for k = 1:numel(mods)
  name = mods{k};
  % The module, not the help file, is what a call reaches.
  assert(exist(name) == 3, sprintf('%s: does not resolve to a MEX module', name)); %#ok<EXIST>
  [~, ~, ext] = fileparts(which(name));
  assert(strcmp(ext, ['.' mexext()]), sprintf('%s: resolves to %s', name, which(name)));
  failed = false;
  try
    feval(name);
  catch
    failed = true;  % the module refuses a call without inputs; a help file would not
  end
  assert(failed, sprintf('%s: a call without inputs did not reach the module', name));

  text = evalc(['help ' name]);
  h1 = ['%' upper(name) ' '];
  assert(~isempty(strfind(text, upper(name))), sprintf('%s: help lacks its H1 line', name)); %#ok<STREMP>
  for part = {'Inputs', 'Output', 'Example', 'See also'}
    assert(~isempty(strfind(text, part{1})), sprintf('%s: help lacks ''%s''', name, part{1})); %#ok<STREMP>
  end
  raw = fileread(which_help(name));
  assert(strncmp(raw, h1, numel(h1)), sprintf('%s: help file does not start with its H1 line', name));
end
contents = fileread(fullfile(fileparts(which(mods{1})), 'Contents.m'));
for k = 1:numel(mods)
  assert(~isempty(strfind(contents, mods{k})), sprintf('Contents lacks %s', mods{k})); %#ok<STREMP>
end
fprintf('test_help: ok (%s)\n', strjoin(mods, ', '));
end

function file = which_help(name)
% The help file sits beside the module.
module = which(name);
file = [module(1:end - numel(mexext()) - 1) '.m'];
end
