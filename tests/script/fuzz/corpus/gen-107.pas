type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Int64;
  G1: TSet;
  G2: Integer;
  G3: Variant = 'v';
  G4: Boolean;
  G5: string;
function R0: Char;
var
  L7: Variant;
  C10: Integer;
begin
  L7 := 1;
  try
    try
      Print(((G2 shr (-38)) - G0));
      G5 := G5 + #55357#56832'x' + '' + '12';
    except
      on E8: EConvertError do
        Print(((E8.ClassName + ': ') + E8.Message));
      on E9: EDivByZero do
        Print(((E9.ClassName + ': ') + E9.Message));
    end;
    G5[((G2 and 3) + 1)] := Result;
    case G5[4] of
      'b':
        Include(G1, 6);
      'c':
        G3 := ((G3 + (G3 + G5)) + G5);
      'd'..'g', 'h'..'i':
        begin
          begin
            C10 := 1;
            repeat
              Dec(C10);
              Inc(G0);
            until (C10 <= 0);
          end;
        end;
      'k':
        Result := Result;
    end;
  finally
    G5[2] := G5[1];
    Print(#8364);
  end;
  R0 := G5[0];
end;
begin
  try
    try
      G4 := ((G2 and 31) in []);
      if (True < (G4 or (G1 <> []))) then
        begin
          if (G1 <> G1) then
            G1 := (((G1 + []) * [11]) + [8..13, 8]);
          raise EConvertError.Create(G5);
        end;
    except
      on E11: EInvalidOp do
        Print(((E11.ClassName + ': ') + E11.Message));
      on E12: EDivByZero do
        Print(((E12.ClassName + ': ') + E12.Message));
    end;
    raise ERangeError.Create(G5);
    Print((G1 + [20, 22]));
    G5 := G5 + (G5 + Copy('it''s', (G2 xor 2), Length(G5))) + ('hello' + ('a' + G5));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
