function [opts, given] = name_value(fname, opts, args)
%NAME_VALUE  OPTS, a struct of defaults, with the name-value pairs ARGS of a call to
%   FNAME set. Names are OPTS' fields, in any case (char or a string scalar); a name
%   given twice takes its last value. GIVEN holds, per field, whether the call set it.
names = fieldnames(opts);
given = cell2struct(num2cell(false(numel(names), 1)), names, 1);
if mod(numel(args), 2) ~= 0
  error('locmex:badOption', '%s: options come in name-value pairs; the last name has no value.', fname);
end
for k = 1:2:numel(args)
  name = args{k};
  if isa(name, 'string') && isscalar(name)
    name = char(name);
  end
  if ~ischar(name) || size(name, 1) ~= 1
    error('locmex:badOption', '%s: option %d is not a name; the options are %s.', fname, (k + 1) / 2, ...
          strjoin(names', ', '));
  end
  hit = strcmpi(name, names);
  if ~any(hit)
    error('locmex:badOption', '%s: there is no option ''%s''; the options are %s.', fname, name, ...
          strjoin(names', ', '));
  end
  opts.(names{hit}) = args{k + 1};
  given.(names{hit}) = true;
end
end
