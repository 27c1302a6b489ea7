function test_zip_build(folder, outdir)
%TEST_ZIP_BUILD  locmex_build, run from the unpacked release FOLDER, compiles every
%   module from the sources in FOLDER/src into OUTDIR, and the modules answer.
addpath(folder);
src = [fullfile(folder, 'src') filesep];
planned = locmex_build(outdir, 'host', 'octave', 'platform', 'mexa64', 'dryrun', true);
for k = 1:numel(planned)
  a = planned{k};
  cpp = a(~cellfun(@isempty, regexp(a, '\.cpp$', 'once')));
  outside = cpp(~strncmp(cpp, src, numel(src)));
  assert(~isempty(cpp) && isempty(outside), sprintf('locmex_build compiles %s', strjoin(outside, ' ')));
end

built = locmex_build(outdir);
assert(numel(built) == numel(planned), sprintf('locmex_build: %d of %d modules built', numel(built), numel(planned)));
addpath(outdir);
for k = 1:numel(built)
  [~, name] = fileparts(built{k});
  assert(strcmp(which(name), built{k}), sprintf('%s resolves to %s', name, which(name)));
  answered = false;
  try
    feval(name);
  catch err
    % A module without inputs refuses them; Octave calls an unloadable one "undefined",
    % MATLAB an "Invalid MEX-file".
    answered = isempty(strfind(err.message, 'undefined')) && isempty(strfind(err.message, 'Invalid MEX-file')); %#ok<STREMP>
  end
  assert(answered, sprintf('%s: the built module does not answer', name));
end
fprintf('test_zip_build: ok (%d modules from %s)\n', numel(built), src);
end
