function vars = help_example(name)
%HELP_EXAMPLE  Run the Example section of NAME's help (the lines indented below
%   'Example'; Octave's help drops blank lines), plotting and file-writing lines left
%   out, and return the variables it made, as a struct.
text = strsplit(help(name), sprintf('\n'));
first = find(~cellfun(@isempty, regexp(text, '^\s*Example')), 1);
assert(~isempty(first), sprintf('%s: its help has no Example', name));
indent = @(line) numel(regexp(line, '^ *', 'match', 'once'));
last = first + find(cellfun(@(line) isempty(strtrim(line)) || indent(line) <= indent(text{first}), ...
                            [text(first + 1:end), {''}]), 1);
assert(last > first + 1, sprintf('%s: its help has no Example', name));
code = strtrim(text(first + 1:last - 1));
code = code(cellfun(@isempty, regexp(code, '^(%|imagesc|image\(|imwrite|axis|colorbar|colormap|figure|$)', 'once')));
assert(~isempty(code), sprintf('%s: its Example holds no code', name));
vars = run_code(strjoin(code, sprintf('\n')));
end

function vars = run_code(code__)
% A workspace of the example's own: only its variables come back.
eval(code__);
names__ = who();
vars = struct();
for k__ = 1:numel(names__)
  if isempty(regexp(names__{k__}, '__$', 'once'))
    vars.(names__{k__}) = eval(names__{k__});
  end
end
end
