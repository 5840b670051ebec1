type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Char;
  G1: string;
  G2: Integer;
  G3: string;
  G4: Boolean;
  G5: Char;
  G6: Double;
  G7: Variant = (-3);
  C10: Integer;
begin
  try
    raise Exception.Create('12');
    try
      case G1[((G2 and 3) + 1)] of
        'a'..'m', 'p':
          if G4 then
            G6 := 255;
      end;
    finally
      try
        raise EConvertError.Create(IntToStr(2));
        try
          Print((Low(Integer) + G6));
          Print(G6);
        finally
          Print((G2 <> (Low(Int64) and G2)));
          Print(Pos('Zz', (G5 + G1)));
        end;
        try
          Inc(G0, 2147483648);
          G3 := G3 + G1 + (G3 + '12') + #220'n'#239'c'#246'de '#8364 + #55357#56832'x';
          G4 := (not (G2 <= G2));
        except
          G1 := 'Zz';
          Dec(G0, (35 shr 2));
        end;
      except
        on E8: ERangeError do
          Print(((E8.ClassName + ': ') + E8.Message));
        on E9: EConvertError do
          begin
            begin
              C10 := 3;
              repeat
                Dec(C10);
                Print((('vs' + 'ab') + 'it''s'));
                Print(10);
              until (C10 <= 0) or G4;
            end;
          end;
      end;
    end;
    if (Int64(0) = Int64(0)) then
      G2 := G2;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
