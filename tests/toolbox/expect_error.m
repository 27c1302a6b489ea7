function expect_error(fn, name, id, text, label)
%EXPECT_ERROR  Assert that calling FN fails with identifier ID and message TEXT.
%   NAME is the function FN calls: hosts decorate the raw TEXT, Octave by
%   prefixing 'NAME: ' and dropping one trailing newline, so both forms are
%   accepted. ID is '' for a message-only error. LABEL names the case.
if nargin < 5
  label = text;
end
failed = false;
try
  fn();
catch err
  failed = true;
  got_id = err.identifier;
  got = err.message;
end
assert(failed, sprintf('%s: expected an error (%s)', name, label));
assert(strcmp(got_id, id), sprintf('%s: identifier ''%s'', expected ''%s'' (%s)', ...
                                   name, got_id, id, label));
decorated = [name ': ' text];
if ~isempty(decorated) && decorated(end) == sprintf('\n')
  decorated = decorated(1:end - 1);
end
assert(strcmp(got, text) || strcmp(got, decorated), ...
       sprintf('%s: message\n[%s]\nexpected\n[%s] (%s)', name, got, text, label));
end
